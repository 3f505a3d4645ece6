// BMP pictures: 8-bit paletted, 24-bit and 32-bit, rows bottom-up or top-down, with the 40-byte
// info header (and its longer successors, whose first 40 bytes are the same) or the 12-byte one.
// A 32-bit picture's fourth bytes are its opacity: they become a transparency page of
// 255 - opacity, unless every one of them is 0 (a plain 32-bit picture without transparency).
#pragma once
#include <cstdint>
#include <span>

#include "graphics/decode_status.h"
#include "graphics/page.h"

namespace tavrin {

struct BmpSize {
    int32_t width = 0;
    int32_t height = 0; // always the picture's real (positive) height
};

// Width and height from the headers alone; false when they are not a BMP's.
bool read_bmp_size(std::span<const uint8_t> file, BmpSize& size);

// Decodes a whole BMP file into new unprotected pages of `pages`. Pictures wider or taller than
// `max_side` are invalid.
DecodedPicture decode_bmp(std::span<const uint8_t> file, PageList& pages, int32_t max_side = kMaxPictureSide);

} // namespace tavrin
