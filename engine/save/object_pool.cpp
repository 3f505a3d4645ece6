/*
 * Writes and reads the object pool that follows the value records in save data. PoolWriter
 * serializes the heap strings and arrays that records point at, writes each heap object once, and
 * swaps each record's payload for the object's pool offset. PoolReader works in two passes.
 * check() validates every offset against the pool bytes, and build() then rebuilds the heap
 * objects. Both passes memoise by offset and type. rebuild_var_table connects the reader to a
 * variable table and refills the table record by record.
 */
#include "save/object_pool.h"

#include "save/byte_io.h"
#include "save/save_format.h"

namespace tavrin {

using save_io::get32;
using save_io::put32;
using save_io::set32;

// Four little-endian words per record, 16 bytes each; get_value_records steps by kRecordSize to
// read them back.
void put_value_records(std::string& out, std::span<const Value> records) {
    for (const Value& v : records) {
        put32(out, v.hash);
        put32(out, static_cast<uint32_t>(v.type));
        put32(out, static_cast<uint32_t>(v.scope));
        put32(out, v.payload);
    }
}

std::vector<Value> get_value_records(std::string_view in, size_t offset, uint32_t count) {
    // count is not bounded against the length of in here; get32 reads raw bytes at each offset.
    std::vector<Value> records(count);
    for (Value& v : records) {
        v.hash = get32(in, offset);
        v.type = static_cast<int32_t>(get32(in, offset + 4));
        v.scope = static_cast<int32_t>(get32(in, offset + 8));
        v.payload = get32(in, offset + 12);
        offset += save_format::kRecordSize;
    }
    return records;
}

namespace {
// Both are all ones. kNoObject marks a string-array element with no string, and kUnwrittenMarker
// fills the word after each object's reference count.
constexpr uint32_t kNoObject = 0xFFFFFFFFu;
constexpr uint32_t kUnwrittenMarker = 0xFFFFFFFFu;
} // namespace

// --- Writing ----------------------------------------------------------------------------------

void PoolWriter::add(Value& record) {
    // Only string and array payloads become pool offsets; all other records keep their payload.
    if (record.type == kTypeString) record.payload = write_string(record.payload);
    else if (is_array_type(record.type)) record.payload = write_array(record.payload, record.type);
}

uint32_t PoolWriter::write_string(uint32_t id) {
    // A record whose id is no live string (hand-made code can leave any bits) gets an empty string.
    bool live = heap_.valid_string(id);
    if (live) {
        auto it = strings_.find(id);
        if (it != strings_.end()) return it->second;
    }
    // The offset is taken before appending, so it points at the reference-count word. In an empty
    // pool, "ab" lands at 0: three head words with length 3, then "ab" and a zero, 15 bytes in
    // all.
    uint32_t offset = static_cast<uint32_t>(pool_.size());
    std::string_view text = live ? std::string_view(heap_.string(id).text) : std::string_view();
    // A dead id is written as a one-reference empty string. It is not memoised, so each such
    // record gets its own copy.
    put32(pool_, live ? static_cast<uint32_t>(heap_.string(id).refs) : 1);
    put32(pool_, kUnwrittenMarker);
    put32(pool_, static_cast<uint32_t>(text.size() + 1));
    pool_.append(text);
    pool_.push_back('\0');
    if (live) strings_[id] = offset;
    return offset;
}

uint32_t PoolWriter::write_array(uint32_t id, int32_t type) {
    bool live = heap_.valid_array(id);
    if (live) {
        // Arrays are memoised per (id, type) pair, so one id written under two types yields two
        // pool objects.
        auto it = arrays_.find({id, type});
        if (it != arrays_.end()) return it->second;
    }
    uint32_t offset = static_cast<uint32_t>(pool_.size());
    ScriptArray fallback;
    // For a dead id the fallback stands in with one reference and a single zero element.
    fallback.refs = 1;
    fallback.elements.assign(1, 0);
    const ScriptArray& a = live ? heap_.array(id) : fallback;
    put32(pool_, static_cast<uint32_t>(a.refs));
    put32(pool_, kUnwrittenMarker);
    for (int32_t s : a.size) put32(pool_, static_cast<uint32_t>(s));
    size_t elements_at = pool_.size();
    // String-array elements are first written as kNoObject, because their string offsets are known
    // only after the strings are appended behind the array.
    for (uint32_t e : a.elements) put32(pool_, type == kTypeStringArray ? kNoObject : e);
    // This zero word is the 4 unused bytes that follow the elements.
    put32(pool_, 0);
    // The array is memoised before its element strings are written.
    if (live) arrays_[{id, type}] = offset;
    if (type == kTypeStringArray) {
        // The element strings follow the array; their offsets are known only once written.
        std::vector<uint32_t> ids = a.elements; // write_string never touches arrays, but copy anyway
        for (size_t k = 0; k < ids.size(); ++k) {
            // An element that is not a live string keeps the kNoObject placeholder, which the
            // reader rebuilds as an empty string.
            if (!heap_.valid_string(ids[k])) continue;
            uint32_t string_offset = write_string(ids[k]);
            // elements_at + 4 * k addresses element k. For an array at pool offset 0, elements_at
            // is 20, so element 2 is patched at 28.
            set32(pool_, elements_at + 4 * k, string_offset);
        }
    }
    return offset;
}

// --- Reading ----------------------------------------------------------------------------------

bool PoolReader::check(const Value& record) {
    // An unknown type fails before its payload is looked at.
    if (!is_valid_type(record.type)) return false;
    if (record.type == kTypeString) return check_string(record.payload);
    if (is_array_type(record.type)) return check_array(record.payload, record.type);
    return true;
}

bool PoolReader::check_string(uint32_t offset) {
    auto key = std::make_pair(offset, int32_t{kTypeString});
    // Results, pass or fail, are cached by (offset, type), so a shared object is checked only
    // once.
    if (auto it = checked_.find(key); it != checked_.end()) return it->second;
    bool ok = false;
    // The 12-byte head must fit before the length word is read. Comparing with size - 12 keeps
    // offset + 12 from overflowing.
    if (pool_.size() >= 12 && offset <= pool_.size() - 12) {
        uint32_t length = get32(pool_, offset + 8);
        size_t room = pool_.size() - offset - 12;
        // length counts the terminating zero, so it must be at least 1, and the last counted byte
        // must be zero. "ab" at offset 0 has length 3, needs 3 bytes of room, and a zero at 14.
        ok = length >= 1 && length <= room && pool_[offset + 12 + length - 1] == '\0';
    }
    checked_[key] = ok;
    return ok;
}

bool PoolReader::check_array(uint32_t offset, int32_t type) {
    auto key = std::make_pair(offset, type);
    if (auto it = checked_.find(key); it != checked_.end()) return it->second;
    // Stored first so that every early return below leaves a cached failure.
    checked_[key] = false; // until proven
    // 24 bytes: the reference count, the marker, three sizes and the trailing word.
    if (pool_.size() < 24 || offset > pool_.size() - 24) return false;
    uint64_t count = 1;
    for (int i = 0; i < 3; ++i) {
        int32_t size = static_cast<int32_t>(get32(pool_, offset + 8 + 4 * static_cast<uint32_t>(i)));
        // Each size must be at least 1. The running product is capped by the pool size at each
        // step so it stays small. Sizes 2, 3 and 4 give 24 elements needing 96 bytes.
        if (size < 1) return false;
        count *= static_cast<uint64_t>(size);
        if (count > pool_.size()) return false; // each element takes 4 bytes of the pool
    }
    // The elements must fit between the 24-byte frame and the pool's end.
    if (count * 4 > pool_.size() - offset - 24) return false;
    if (type == kTypeStringArray)
        for (uint64_t k = 0; k < count; ++k) {
            uint32_t element = get32(pool_, offset + 20 + 4 * static_cast<size_t>(k));
            // Every element other than kNoObject must itself pass check_string.
            if (element != kNoObject && !check_string(element)) return false;
        }
    checked_[key] = true;
    return true;
}

void PoolReader::build(ScriptHeap& heap, Value& record) {
    // Only string and array records are rebuilt and retained; the others return unchanged.
    if (record.type == kTypeString) record.payload = build_string(heap, record.payload);
    else if (is_array_type(record.type)) record.payload = build_array(heap, record.payload, record.type);
    else return;
    heap.retain(record);
}

uint32_t PoolReader::build_string(ScriptHeap& heap, uint32_t offset) {
    auto key = std::make_pair(offset, int32_t{kTypeString});
    // Records that share a pool offset get the one heap string built the first time.
    if (auto it = built_.find(key); it != built_.end()) return it->second;
    uint32_t length = get32(pool_, offset + 8);
    // length - 1 drops the stored terminating zero; check_string has already ensured length is at
    // least 1 and that the bytes are there.
    uint32_t id = heap.new_string(pool_.substr(offset + 12, length - 1));
    built_[key] = id;
    return id;
}

uint32_t PoolReader::build_array(ScriptHeap& heap, uint32_t offset, int32_t type) {
    auto key = std::make_pair(offset, type);
    if (auto it = built_.find(key); it != built_.end()) return it->second;
    int32_t s[3];
    for (int i = 0; i < 3; ++i) s[i] = static_cast<int32_t>(get32(pool_, offset + 8 + 4 * static_cast<uint32_t>(i)));
    // Numeric arrays are made with zero elements; string arrays get their element strings below.
    uint32_t id = heap.new_array(type == kTypeStringArray ? kTypeIntArray : type, s[0], s[1], s[2]);
    // The array is memoised before its elements are filled, so a later record at the same offset
    // reuses it.
    built_[key] = id;
    size_t count = heap.array(id).elements.size();
    for (size_t k = 0; k < count; ++k) {
        uint32_t e = get32(pool_, offset + 20 + 4 * k);
        if (type == kTypeStringArray) {
            // An absent element becomes a new empty string. Each element string is retained once
            // for the array's reference.
            e = e == kNoObject ? heap.new_string({}) : build_string(heap, e);
            heap.retain_string(e);
        }
        heap.array(id).elements[k] = e; // array() again: new_string may grow the string table only
    }
    heap.array(id).type = type;
    return id;
}

// --- Variable tables ----------------------------------------------------------------------------

void rebuild_var_table(VarTable& table, std::span<const Value> records, int32_t scope, PoolReader& pool,
                       ScriptHeap& heap, size_t spare) {
    table.clear(heap);
    if (spare > 0) table.records().reserve(records.size() + spare);
    // v is a copy, so the caller's records keep their pool offsets. The copy gets the heap id and
    // the scope before it is appended.
    for (Value v : records) {
        pool.build(heap, v);
        v.scope = scope;
        table.records().push_back(v);
    }
}

} // namespace tavrin
