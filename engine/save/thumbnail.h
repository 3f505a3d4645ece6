// Thumbnails: the filter that shrinks a picture by averaging four spread samples per cell, and
// the copy of a thumbnail onto a page.
#pragma once
#include <cstdint>

#include "graphics/page.h"
#include "save/save_file.h"

namespace tavrin {

// Scales the source rectangle (sx, sy, sw, sh) of `src` into a w x h target with the thumbnail
// filter. For target pixel (j, i) the cell origin is source column j * sw / w and row i * sh / h;
// with dx = sw / w and dy = sh / h the samples lie at (row, column) offsets (dy/5, dx/5),
// (3dy/5, 2dx/5), (4dy/5, 3dx/5), (2dy/5, 4dx/5), each multiplier times d divided by 5; blue, green
// and red are the sums of the four samples shifted right by 2 (the fourth byte is left alone).
// Only the `window` of the target (in target coordinates) is computed, into `out` (its top-left
// pixel, 4 bytes per pixel, `out_stride` bytes per row). The source rectangle must lie inside the
// page; 8-bit pages are read through their palette.
void thumbnail_filter(const Page& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t w, int32_t h,
                      Rect window, uint8_t* out, int32_t out_stride);

// A thumbnail of the whole page.
Thumbnail make_thumbnail_of(const Page& page, int32_t width, int32_t height);

// Copies the thumbnail's blue, green and red onto a 32- or 24-bit page at (x, y), clipped. False
// when there is nothing to copy or the page is 8-bit. `drawn` receives the clipped rectangle.
bool draw_thumbnail(const Thumbnail& thumbnail, Page& page, int32_t x, int32_t y, Rect& drawn);

} // namespace tavrin
