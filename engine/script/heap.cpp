/*
 * Strings and arrays live in tables indexed by id, and freed ids go onto free lists that
 * new_string and new_array reuse before growing a table. A new string starts with no reference,
 * but each element of a new string array gets its own empty string retained once, so releasing the
 * array's last reference releases those strings too. default_value builds a value this way and
 * retains it once for the caller.
 */
#include "script/heap.h"

namespace tavrin {

ScriptHeap::ScriptHeap() {
    strings_.emplace_back(); // id 0 is never handed out
    arrays_.emplace_back();
}

uint32_t ScriptHeap::new_string(std::string_view text) {
    // Copied first: `text` may be the text of a string in this heap, which growing the table moves.
    std::string copy(text);
    uint32_t id;
    if (!free_strings_.empty()) {
        id = free_strings_.back();
        free_strings_.pop_back();
    } else {
        id = static_cast<uint32_t>(strings_.size());
        strings_.emplace_back();
    }
    ScriptString& s = strings_[id];
    s.refs = 0;
    s.text = std::move(copy);
    return id;
}

void ScriptHeap::free_string(uint32_t id) {
    // Swapping with an empty string frees the text's storage instead of only clearing it.
    std::string().swap(strings_[id].text);
    free_strings_.push_back(id);
}

uint32_t ScriptHeap::new_array(int32_t array_type, int32_t s1, int32_t s2, int32_t s3) {
    uint32_t id;
    if (!free_arrays_.empty()) {
        id = free_arrays_.back();
        free_arrays_.pop_back();
    } else {
        id = static_cast<uint32_t>(arrays_.size());
        arrays_.emplace_back();
    }
    // The element count is the product of the three sizes, taken in size_t: sizes 2, 3 and 4 give
    // 24 elements.
    size_t count = static_cast<size_t>(s1) * static_cast<size_t>(s2) * static_cast<size_t>(s3);
    std::vector<uint32_t> elements(count, 0);
    if (array_type == kTypeStringArray)
        for (uint32_t& e : elements) {
            e = new_string({});
            retain_string(e);
        }
    ScriptArray& a = arrays_[id]; // after the strings: new_string may not touch arrays_, but keep the order plain
    a.refs = 0;
    a.type = array_type;
    a.size[0] = s1;
    a.size[1] = s2;
    a.size[2] = s3;
    a.elements = std::move(elements);
    return id;
}

void ScriptHeap::release_array(uint32_t id) {
    // Nothing happens for id 0, an id past the table, an already freed array, or one still
    // referenced after the decrement.
    if (id == 0 || id >= arrays_.size() || arrays_[id].refs <= 0 || --arrays_[id].refs > 0) return;
    std::vector<uint32_t> elements;
    elements.swap(arrays_[id].elements);
    if (arrays_[id].type == kTypeStringArray)
        for (uint32_t s : elements) release_string(s);
    free_arrays_.push_back(id);
}

Value ScriptHeap::default_value(int32_t type) {
    Value v;
    v.type = type;
    switch (type) {
    case kTypeString: v.payload = new_string({}); break;
    case kTypeIntArray:
    case kTypeFloatArray:
    case kTypeStringArray: v.payload = new_array(type, 1, 1, 1); break;
    default: v.payload = 0; break;
    }
    // Only strings and arrays change count here.
    retain(v);
    return v;
}

} // namespace tavrin
