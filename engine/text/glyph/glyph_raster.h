// The pixel work of text drawing, free of fonts and pages' bookkeeping: the 4 x 4 reduction of
// a glyph drawn at four times its size, the bold pass, the quarter turn of vertical cells and the
// coverage copy that paints a line in a colour. Coverage bytes: 255 no ink, 0 full ink.
#pragma once
#include <cstdint>

namespace tavrin::glyph {

// out (width x rows, out_stride) from samples (4 * rows rows, from column x0): each target pixel
// is the mean of a 4 x 4 block whose four inner samples weigh 2 and the twelve outer ones 1
// (sum / 20).
void reduce_4x4(const uint8_t* samples, int32_t stride, int32_t x0, int32_t width, int32_t rows, uint8_t* out,
                int32_t out_stride);

// FontBold: every pixel but those of the last row and column becomes the minimum of itself, its
// right neighbour, the pixel below and the pixel below-right.
void embolden(uint8_t* pixels, int32_t stride, int32_t width, int32_t height);

// A cell of width x height (line order) turned a quarter clockwise: out is height x width,
// out(x, y) = in(y, height - 1 - x).
void turn_clockwise(const uint8_t* in, int32_t width, int32_t height, uint8_t* out);

// One row of the coverage copy onto `count` pixels of `bytes_per_pixel` (3 or 4) bytes: b >= 254
// leaves the pixel, b <= 1 sets bytes 0-2 to blue, green, red, else with g = b + 1 each byte
// becomes (g * old + (257 - g) * colour byte) >> 8.
void coverage_row(const uint8_t* coverage, uint8_t* pixels, int32_t count, int32_t bytes_per_pixel, uint32_t colour);

} // namespace tavrin::glyph
