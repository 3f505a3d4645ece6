// Fuzz target of the read-mark file reader: whatever it keeps writes out and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "save/read_mark_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tavrin::ReadMarkList list;
    tavrin::decode_read_marks(bytes, list);
    std::string again = tavrin::encode_read_marks(list);
    tavrin::ReadMarkList back;
    if (!tavrin::decode_read_marks(again, back) || back.size() != list.size()) std::abort();
    for (const auto& [name, record] : list)
        if (back[name].bits != record.bits || back[name].count != record.count) std::abort();
    return 0;
}
