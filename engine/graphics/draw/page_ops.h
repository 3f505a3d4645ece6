// The drawing operations on pages: clipping, formats, row order and alpha pages around the row
// kernels. Each operation clips first and returns the rectangle of the destination it changed
// (empty when there was nothing to do); callers mark that rectangle dirty. Nothing here reports:
// the system calls check handles and formats and say what is wrong.
#pragma once
#include <cstdint>

#include "graphics/page.h"

namespace tavrin::draw {

// --- Single pages ------------------------------------------------------------------------------

// The colour at (x, y) as a colour value (red in bits 0-7); for an 8-bit page the palette entry
// of the pixel's index. -1 outside the page.
int32_t point_get(const Page& page, int32_t x, int32_t y);
// 32-bit: blue, green, red from the colour, fourth byte kept; 8-bit: the colour's low byte.
Rect point_set(Page& page, int32_t x, int32_t y, uint32_t colour);

// Fill: 32-bit pages get the colour bytes in the first row, then that row (all four bytes of each
// pixel) is copied into the others; 8-bit pages get the colour's low byte.
Rect fill(Page& page, Rect r, uint32_t colour);
// Translucent fill with a level (0 gives the colour, 255 keeps the page).
Rect tint(Page& page, Rect r, uint32_t colour, int32_t level);
// 32-bit pages only: each colour byte multiplied by the colour's component + 1, >> 8.
Rect multiply_fill(Page& page, Rect r, uint32_t colour);
// 32-bit pages only: the colour bytes complemented.
Rect invert(Page& page, Rect r);

// --- Page to page ------------------------------------------------------------------------------
// `src` is a rectangle of the source page, (dx, dy) the point of the destination it goes to.
// Source and destination may be the same page; overlapping areas come out as if the source had
// been read before anything was written.

// Plain copy by format: 8 -> 8 index bytes, 8 -> 32 palette colours (fourth byte kept),
// 32 -> 8 the red byte, 32 -> 32 all four bytes.
Rect plain_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy);

// Blended copy with a level: 32 -> 32 and 8 -> 8 byte by byte, 8 -> 32 through the palette on the
// colour bytes; 32 -> 8 does nothing. Levels outside 0..255 are taken as the nearest end.
Rect blended_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy, int32_t level);

// Alpha-keyed copy of a 32-bit or paletted source with its alpha page onto a 32-bit destination.
// Levels of 255 or more draw nothing; negative levels count as 0. Afterwards the destination's
// alpha page, when given, becomes (da * (sa + 1)) >> 8 over the rectangle. The rectangle is also
// kept within both alpha pages.
Rect alpha_keyed_copy(const Page& source, const Page& source_alpha, Rect src, Page& dest, Page* dest_alpha,
                      int32_t dx, int32_t dy, int32_t level);

// Exchanges two rectangles of pages of the same depth; returns the destination's rectangle and
// sets `changed_source` to the source's.
Rect swap(Page& source, Rect src, Page& dest, int32_t dx, int32_t dy, Rect& changed_source);

// 8-bit masks: d = (d * (s + 1)) >> 8, and d = 255 - (((255 - d) * (256 - s)) >> 8).
Rect multiply_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy);
Rect reverse_multiply_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy);

} // namespace tavrin::draw
