// The script heap: reference-counted strings and arrays, referred to by 32-bit ids.
//
// Every record that holds a string or array owns one reference: copying a value onto the stack
// or into a variable retains, popping or overwriting releases. Releasing the last reference of a
// string array releases its element strings first. Id 0 is never used.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/value.h"

namespace tavrin {

struct ScriptString {
    int32_t refs = 0;
    std::string text; // without the terminating NUL; the script-visible length is text.size() + 1
};

struct ScriptArray {
    int32_t refs = 0;
    int32_t type = kTypeIntArray;     // kTypeIntArray, kTypeFloatArray or kTypeStringArray
    int32_t size[3] = {1, 1, 1};      // outermost first
    std::vector<uint32_t> elements;   // int values, float bits, or string ids (each owning a reference)
};

class ScriptHeap {
public:
    ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // --- Strings (a new string starts with no reference: the record that takes it retains) ---
    uint32_t new_string(std::string_view text);
    bool valid_string(uint32_t id) const { return id != 0 && id < strings_.size() && strings_[id].refs > 0; }
    ScriptString& string(uint32_t id) { return strings_[id]; }
    // The text of a string id; empty for an invalid id (hand-made code may carry any bits).
    std::string_view text(uint32_t id) const {
        return id != 0 && id < strings_.size() ? std::string_view(strings_[id].text) : std::string_view();
    }

    // --- Arrays --------------------------------------------------------------------------------
    // Elements 0 (numeric) or new empty strings (string arrays). Sizes must be >= 1.
    uint32_t new_array(int32_t array_type, int32_t s1, int32_t s2, int32_t s3);
    bool valid_array(uint32_t id) const { return id != 0 && id < arrays_.size() && arrays_[id].refs > 0; }
    ScriptArray& array(uint32_t id) { return arrays_[id]; }

    // --- References ------------------------------------------------------------------------------
    void retain(const Value& v) {
        if (v.type == kTypeString) retain_string(v.payload);
        else if (is_array_type(v.type)) retain_array(v.payload);
    }
    void release(const Value& v) {
        if (v.type == kTypeString) release_string(v.payload);
        else if (is_array_type(v.type)) release_array(v.payload);
    }
    void retain_string(uint32_t id) {
        if (id != 0 && id < strings_.size()) ++strings_[id].refs;
    }
    void release_string(uint32_t id) {
        if (id != 0 && id < strings_.size() && strings_[id].refs > 0 && --strings_[id].refs == 0) free_string(id);
    }
    void retain_array(uint32_t id) {
        if (id != 0 && id < arrays_.size()) ++arrays_[id].refs;
    }
    void release_array(uint32_t id);

    // The default value of a type: int 0, float 0.0, a new empty string, a new 1 x 1 x 1 array.
    // The result owns one reference.
    Value default_value(int32_t type);
    // A string value owning one reference.
    Value string_value(std::string_view text) {
        Value v{0, kTypeString, kScopeLocal, new_string(text)};
        retain_string(v.payload);
        return v;
    }

    size_t live_strings() const { return strings_.size() - 1 - free_strings_.size(); }
    size_t live_arrays() const { return arrays_.size() - 1 - free_arrays_.size(); }

private:
    void free_string(uint32_t id);

    std::vector<ScriptString> strings_;
    std::vector<uint32_t> free_strings_;
    std::vector<ScriptArray> arrays_;
    std::vector<uint32_t> free_arrays_;
};

} // namespace tavrin
