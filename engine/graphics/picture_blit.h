// The two ways a picture is drawn onto a page by pic_unpack: the plain copy by format, and the
// alpha-keyed copy with the picture's own transparency at level 0 (the per-byte rules of the
// drawing operations). Both take a rectangle already clipped against both pages.
#pragma once
#include <cstdint>

#include "graphics/page.h"

namespace tavrin {

// 8 -> 8: the index; 8 -> 32: the palette colour (fourth byte kept); 32 -> 32: all four bytes;
// 32 -> 8: the red byte.
void blit_plain(const Page& source, const Rect& src, Page& dest, int32_t dx, int32_t dy);

// Alpha-keyed copy at level 0 onto a 32-bit page. `alpha` holds the source's transparency at the
// same positions; parts of the source it does not reach count as opaque. When `dest_alpha` is
// given, its bytes of the rectangle become (da * (sa + 1)) >> 8.
void blit_alpha_keyed(const Page& source, const Page& alpha, const Rect& src, Page& dest, int32_t dx, int32_t dy,
                      Page* dest_alpha);

} // namespace tavrin
