// BMP files from untrusted bytes: decoding and the size query must not crash or read outside the
// file, whatever the headers claim.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/bmp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    tavrin::BmpSize bmp_size;
    bool has_size = tavrin::read_bmp_size(file, bmp_size);
    tavrin::PageList pages;
    tavrin::DecodedPicture picture = tavrin::decode_bmp(file, pages, 1024);
    if (const tavrin::Page* page = pages.find(picture.colour)) {
        if (!has_size || page->width != bmp_size.width || page->height != bmp_size.height) std::abort();
        if (const tavrin::Page* alpha = pages.find(picture.transparency))
            if (alpha->width != page->width || alpha->height != page->height || !alpha->is_8bit) std::abort();
    }
    return 0;
}
