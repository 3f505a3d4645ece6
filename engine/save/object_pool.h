// The object pool of save slots and the system data file: the strings and arrays that value
// records refer to, each written once however many records or array elements share it. A record
// refers to its object by the object's byte offset in the pool.
//
//   string:       reference count, marker, length with the terminating zero, the text
//   int/float[]:  reference count, marker, three sizes, the elements, 4 unused bytes
//   string[]:     the same head, one pool offset per element (-1: none), 4 unused bytes; the
//                 element strings follow (each written once)
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/heap.h"
#include "script/value.h"
#include "script/variables.h"

namespace tavrin {

// The value records of save slots and the system data file, 16 bytes each: hash, type, scope and
// payload, as the engine holds them (a pool object's payload is its pool offset). The reader does
// not check that `count` records fit: its caller has.
void put_value_records(std::string& out, std::span<const Value> records);
std::vector<Value> get_value_records(std::string_view in, size_t offset, uint32_t count);

class PoolWriter {
public:
    explicit PoolWriter(ScriptHeap& heap) : heap_(heap) {}
    // For a string or array record: writes its object (once) and turns the payload into the
    // object's pool offset. Other records stay as they are.
    void add(Value& record);
    void add_all(std::span<Value> records) {
        for (Value& r : records) add(r);
    }
    std::string take() { return std::move(pool_); }

private:
    uint32_t write_string(uint32_t id);
    uint32_t write_array(uint32_t id, int32_t type);

    ScriptHeap& heap_;
    std::string pool_;
    std::unordered_map<uint32_t, uint32_t> strings_; // heap id -> pool offset
    std::map<std::pair<uint32_t, int32_t>, uint32_t> arrays_;
};

// Reads a pool that came from a file. check() must accept every record before build() is used:
// it tests every offset, size and element reference against the pool's bytes.
class PoolReader {
public:
    explicit PoolReader(std::string_view pool) : pool_(pool) {}
    // False when the record's type is unknown or its object is damaged.
    bool check(const Value& record);
    // Rebuilds the record's object in the heap (once per pool object: records that share an
    // offset share the object), sets the payload to the heap id and takes the record's reference.
    void build(ScriptHeap& heap, Value& record);

private:
    bool check_string(uint32_t offset);
    bool check_array(uint32_t offset, int32_t type);
    uint32_t build_string(ScriptHeap& heap, uint32_t offset);
    uint32_t build_array(ScriptHeap& heap, uint32_t offset, int32_t type);

    std::string_view pool_;
    std::map<std::pair<uint32_t, int32_t>, bool> checked_;
    std::map<std::pair<uint32_t, int32_t>, uint32_t> built_;
};

// Empties `table` and fills it with `records`, each object rebuilt from `pool` and each record
// given `scope`. `spare`: room reserved beyond the records; 0 leaves the table's capacity alone.
void rebuild_var_table(VarTable& table, std::span<const Value> records, int32_t scope, PoolReader& pool,
                       ScriptHeap& heap, size_t spare);

} // namespace tavrin
