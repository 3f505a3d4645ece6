// RCT and RC8 files from untrusted bytes: whatever the input, decoding must not crash, read
// outside the file or write outside the page. The first byte picks the format and the key.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/engine_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool rc8 = (data[0] & 1) != 0;
    tavrin::RctKeyTable key{};
    if (data[0] & 2) tavrin::build_rct_key_table("fuzz key", key);
    std::span<const uint8_t> file(data + 1, size - 1);
    tavrin::PageList pages;
    // A smaller limit than the engine's keeps each run quick; the checks are the same.
    tavrin::EnginePicture picture = tavrin::decode_engine_picture(file, rc8, key, pages, 1024);
    if (picture.page != tavrin::kNoPage) {
        const tavrin::Page* page = pages.find(picture.page);
        if (!page || page->bits_per_pixel != (rc8 ? 8 : 32)) std::abort();
        // Loaded pictures have the fourth byte 0.
        if (!rc8)
            for (size_t i = 3; i < page->byte_size(); i += 4)
                if (page->pixels()[i] != 0) std::abort();
    }
    return 0;
}
