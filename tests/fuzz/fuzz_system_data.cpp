// Fuzz target of the system data reader: a file is a first run, damaged, or records whose pool
// objects all rebuild.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "save/object_pool.h"
#include "save/system_data.h"
#include "script/heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tavrin::SystemData out;
    if (tavrin::decode_system_data(bytes, out) != tavrin::SystemDataStatus::Loaded) return 0;
    tavrin::ScriptHeap heap;
    tavrin::PoolReader pool(out.pool);
    std::vector<tavrin::Value> built;
    for (tavrin::Value v : out.records) {
        pool.build(heap, v);
        built.push_back(v);
    }
    for (const tavrin::Value& v : built) heap.release(v);
    if (heap.live_strings() != 0 || heap.live_arrays() != 0) std::abort();
    return 0;
}
