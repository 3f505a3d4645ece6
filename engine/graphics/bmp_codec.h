// BMP pictures: 8-bit paletted, 24-bit and 32-bit, rows bottom-up or top-down, with the 40-byte
// info header (and its longer successors, whose first 40 bytes are the same) or the 12-byte one.
// A 32-bit picture's fourth bytes are its opacity: they become a transparency page of
// 255 - opacity, unless every one of them is 0 (a plain 32-bit picture without transparency).
#pragma once
#include <cstdint>
#include <span>

#include "graphics/page.h"

namespace tavrin {

enum class DecodeStatus {
    Ok,
    Unsupported, // a variant this engine does not read: no picture
    Damaged,     // the picture is there but its data ends early: what was read, the rest blank
    Invalid,     // not a picture at all, or sizes that cannot exist: no picture
    OutOfMemory,
};

struct BmpSize {
    int32_t width = 0;
    int32_t height = 0; // always the picture's real (positive) height
};

// Width and height from the headers alone; false when they are not a BMP's.
bool read_bmp_size(std::span<const uint8_t> file, BmpSize& size);

struct DecodedPicture {
    DecodeStatus status = DecodeStatus::Invalid;
    PageId colour = kNoPage;       // 8-bit with the file's palette, or 32-bit (fourth byte 0)
    PageId transparency = kNoPage; // 8-bit, grey palette; only when the picture has transparency
};

// Decodes a whole BMP file into new unprotected pages of `pages`.
DecodedPicture decode_bmp(std::span<const uint8_t> file, PageList& pages);

} // namespace tavrin
