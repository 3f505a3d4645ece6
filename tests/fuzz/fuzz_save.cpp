// Fuzz target of the save slot reader: a file either is refused or decodes into records whose pool
// objects all rebuild, each counted once per reference, so releasing the records frees them all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "save/object_pool.h"
#include "save/save_file.h"
#include "script/heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<tavrin::SaveFile> file = tavrin::decode_save(bytes);
    if (!file) return 0;
    tavrin::ScriptHeap heap;
    tavrin::PoolReader pool(file->snapshot.pool);
    std::vector<tavrin::Value> built;
    for (auto* records : {&file->snapshot.globals, &file->snapshot.thread_vars, &file->snapshot.stack})
        for (tavrin::Value v : *records) {
            pool.build(heap, v);
            built.push_back(v);
        }
    // Every object was counted once per reference: releasing them all frees everything.
    for (const tavrin::Value& v : built) heap.release(v);
    if (heap.live_strings() != 0 || heap.live_arrays() != 0) std::abort();
    return 0;
}
