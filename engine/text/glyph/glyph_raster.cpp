/*
 * Pixel loops behind text drawing, working on coverage bytes where 255 means no ink and 0 full
 * ink. They reduce a four-times sample grid, apply a bold pass, turn vertical cells a quarter
 * turn, and blend a coverage row onto page pixels in a colour. None of them allocate memory or
 * check bounds, so callers must supply buffers of the sizes the parameters describe.
 */
#include "text/glyph/glyph_raster.h"

#include <algorithm>
#include <cstddef>

namespace tavrin::glyph {

void reduce_4x4(const uint8_t* samples, int32_t stride, int32_t x0, int32_t width, int32_t rows, uint8_t* out,
                int32_t out_stride) {
    for (int32_t i = 0; i < rows; ++i) {
        // Output row i reads sample rows 4i to 4i+3, starting at column x0.
        const uint8_t* r0 = samples + static_cast<std::ptrdiff_t>(4 * i) * stride + x0;
        const uint8_t* r1 = r0 + stride;
        const uint8_t* r2 = r1 + stride;
        const uint8_t* r3 = r2 + stride;
        uint8_t* o = out + static_cast<std::ptrdiff_t>(i) * out_stride;
        for (int32_t j = 0; j < width; ++j) {
            int32_t c = 4 * j;
            uint32_t outer = r0[c] + r0[c + 1] + r0[c + 2] + r0[c + 3] + r1[c] + r1[c + 3] + r2[c] + r2[c + 3] + r3[c] +
                             r3[c + 1] + r3[c + 2] + r3[c + 3];
            uint32_t inner = r1[c + 1] + r1[c + 2] + r2[c + 1] + r2[c + 2];
            // The weights total 12 + 2 * 4 = 20, so an all-255 block stays 255: (12 * 255 + 8 *
            // 255) / 20 = 255.
            o[j] = static_cast<uint8_t>((outer + 2 * inner) / 20);
        }
    }
}

void embolden(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
    // The pass runs in place, top to bottom and left to right. Each pixel therefore reads its
    // right and lower neighbours before they change, and ink spreads one pixel up and left.
    for (int32_t y = 0; y + 1 < height; ++y) {
        uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        const uint8_t* below = row + stride;
        for (int32_t x = 0; x + 1 < width; ++x)
            row[x] = std::min(std::min(row[x], row[x + 1]), std::min(below[x], below[x + 1]));
    }
}

void turn_clockwise(const uint8_t* in, int32_t width, int32_t height, uint8_t* out) {
    for (int32_t y = 0; y < width; ++y)
        for (int32_t x = 0; x < height; ++x)
            out[static_cast<std::ptrdiff_t>(y) * height + x] = in[static_cast<std::ptrdiff_t>(height - 1 - x) * width + y];
}

void coverage_row(const uint8_t* coverage, uint8_t* pixels, int32_t count, int32_t bytes_per_pixel, uint32_t colour) {
    // Bits 16-23 of the colour go to pixel byte 0, bits 8-15 to byte 1 and bits 0-7 to byte 2; a
    // fourth byte is never touched.
    const uint32_t c0 = (colour >> 16) & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = colour & 0xFF;
    for (int32_t i = 0; i < count; ++i, pixels += bytes_per_pixel) {
        uint32_t b = coverage[i];
        // Coverage of 254 or 255 leaves the pixel unchanged, and 0 or 1 writes the colour
        // outright.
        if (b >= 254) continue;
        if (b <= 1) {
            pixels[0] = static_cast<uint8_t>(c0);
            pixels[1] = static_cast<uint8_t>(c1);
            pixels[2] = static_cast<uint8_t>(c2);
            continue;
        }
        // The two weights always sum to 257. For b = 127, g = 128 and k = 129; an old byte of 0
        // with a colour byte of 255 gives (129 * 255) >> 8 = 128.
        uint32_t g = b + 1, k = 257 - g;
        pixels[0] = static_cast<uint8_t>((g * pixels[0] + k * c0) >> 8);
        pixels[1] = static_cast<uint8_t>((g * pixels[1] + k * c1) >> 8);
        pixels[2] = static_cast<uint8_t>((g * pixels[2] + k * c2) >> 8);
    }
}

} // namespace tavrin::glyph
