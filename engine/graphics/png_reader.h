// The PNG reader: a thin wrapper over libpng's sequential reader. libpng reports errors by
// longjmp, so this file keeps every libpng call inside functions that own no C++ objects; pixels
// go to a destination that the caller chooses once the header is known.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrin {

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    bool has_transparency = false; // an alpha channel or a transparency chunk
};

// Where the rows go: `height` rows of `width` * 4 bytes, `stride` apart. Null pixels abandon the
// picture.
struct PngTarget {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
};
using PngTargetFn = PngTarget (*)(void* context, const PngHeader& header);

enum class PngResult {
    Ok,
    Unsupported, // a bit depth or colour type the engine does not read (16-bit among them)
    Error,       // libpng rejected the file, or the data ended early
    NoTarget,    // the destination callback gave no memory
};

// Decodes a whole PNG file held in memory. Accepted: bit depth 8, grey, grey with alpha, RGB,
// RGB with alpha or palette, plain or Adam7. Rows arrive as blue, green, red, fourth byte:
// opacity when the picture has transparency (taken from the transparency chunk for pictures
// without an alpha channel), else 0. Pictures wider or taller than `max_side` are errors.
PngResult read_png(std::span<const uint8_t> file, uint32_t max_side, PngHeader& header, PngTargetFn target,
                   void* context);

// Width and height from the signature and the IHDR chunk alone.
bool read_png_size(std::span<const uint8_t> file, uint32_t& width, uint32_t& height);

} // namespace tavrin
