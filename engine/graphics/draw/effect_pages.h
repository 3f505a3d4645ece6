// Pages that effect operations make for their own use and never put in the page list: a copy of
// a page read while the same page is written, and scratch pages.
#pragma once
#include "graphics/page.h"

namespace tavrin::draw {

// A zeroed page of the given size and depth (8 or 32 bits), outside any page list.
Page scratch_page(int32_t width, int32_t height, int32_t bits_per_pixel);
// A copy of a page's pixels, palette and format, outside any page list.
Page page_copy(const Page& from);

} // namespace tavrin::draw
