// Archive parsing from untrusted bytes: whatever the input, parsing must not crash, allocate
// without bound or hand out an entry that reaches past the end of the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "resource/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0; // fmemopen needs a buffer
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    std::optional<tavrin::ArchiveIndex> archive = tavrin::parse_archive(file);
    std::fclose(file);
    if (!archive) return 0;
    for (size_t i = 0; i < tavrin::archive_entry_count(*archive); ++i) {
        tavrin::ArcLocation loc = tavrin::archive_entry_location(*archive, i);
        if (uint64_t{loc.offset} + loc.size > size) std::abort();
    }
    for (const char* name : {"a", "bg01.png", "cg/BG01.PNG", "\x82\x61.txt", ""})
        if (auto loc = tavrin::find_in_archive(*archive, name); loc && uint64_t{loc->offset} + loc->size > size)
            std::abort();
    return 0;
}
