/*
 * Builds pages that stay outside any page list: a zeroed scratch page in aligned memory, and a
 * copy that takes another page's size, depth, palette and pixels.
 */
#include "graphics/draw/effect_pages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavrin::draw {

Page scratch_page(int32_t width, int32_t height, int32_t bits_per_pixel) {
    Page page;
    page.width = std::max(width, 0), page.height = std::max(height, 0);
    page.bits_per_pixel = bits_per_pixel, page.is_8bit = bits_per_pixel == 8;
    page.stride = std::max(page_stride(page.width, bits_per_pixel), 0);
    // At least one byte is allocated, so a zero-sized page still owns aligned memory that memset
    // and pixels() can reach.
    const size_t bytes = std::max<size_t>(page.byte_size(), 1);
    page.memory = PageMemory(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(kPageAlignment))));
    std::memset(page.pixels(), 0, bytes);
    if (page.is_8bit) set_grey_palette(page);
    return page;
}

Page page_copy(const Page& from) {
    Page page = scratch_page(from.width, from.height, from.bits_per_pixel);
    page.palette = from.palette;
    // Pixels are copied only when the two byte sizes agree; otherwise the copy keeps its zeroed
    // pixels.
    if (from.byte_size() == page.byte_size()) std::memcpy(page.pixels(), from.pixels(), from.byte_size());
    return page;
}

} // namespace tavrin::draw
