// Variable tables: arrays of value records, appended to and never reordered. The "#" and "@"
// tables are looked up with a slot hint taken from (and written back into) the instruction; the
// "%" table of a thread is scanned linearly.
#pragma once
#include <cstdint>
#include <vector>

#include "script/heap.h"
#include "script/value.h"

namespace tavrin {

class VarTable {
public:
    explicit VarTable(size_t initial_capacity = 1024) { vars_.reserve(initial_capacity); }

    // The variable with this hash: first the record at `hint` (when it has the hash), else the
    // first record from the start. `found_index` receives the position for the caller to write
    // back as the new hint.
    Value* find(uint32_t hash, int hint, int* found_index = nullptr) {
        if (hint >= 0 && static_cast<size_t>(hint) < vars_.size() && vars_[hint].hash == hash) {
            if (found_index) *found_index = hint;
            return &vars_[hint];
        }
        for (size_t i = 0; i < vars_.size(); ++i)
            if (vars_[i].hash == hash) {
                if (found_index) *found_index = static_cast<int>(i);
                return &vars_[i];
            }
        return nullptr;
    }

    // Finds or appends; an appended record gets the default value of `type`.
    Value* find_or_create(uint32_t hash, int32_t type, int32_t scope, ScriptHeap& heap, int hint,
                          int* found_index = nullptr, bool* created = nullptr) {
        if (Value* v = find(hash, hint, found_index)) {
            if (created) *created = false;
            return v;
        }
        Value v = heap.default_value(type);
        v.hash = hash;
        v.scope = scope;
        vars_.push_back(v);
        if (found_index) *found_index = static_cast<int>(vars_.size() - 1);
        if (created) *created = true;
        return &vars_.back();
    }

    // Releases every value and empties the table.
    void clear(ScriptHeap& heap) {
        for (const Value& v : vars_) heap.release(v);
        vars_.clear();
    }

    size_t size() const { return vars_.size(); }
    std::vector<Value>& records() { return vars_; }
    const std::vector<Value>& records() const { return vars_; }

private:
    std::vector<Value> vars_;
};

} // namespace tavrin
