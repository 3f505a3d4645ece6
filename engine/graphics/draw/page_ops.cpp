/*
 * Drawing operations on pages, of two kinds: those on one page (reading and setting a point, fill,
 * tint, multiply, invert) and copies from one page to another (plain, blended, alpha-keyed, swap
 * and the 8-bit mask multiplies). Each operation first rejects depths it cannot handle and clips
 * its rectangle with clip_rect or clip_copy, returning an empty Rect when nothing is left. It then
 * walks the rectangle row by row, finds each row with at() and hands it to a kernel from
 * select_kernels(). RowPairs sets the row order and buffers source rows when source and
 * destination are the same page, so overlapping copies read the source before overwriting it.
 */
#include "graphics/draw/page_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/draw/kernels.h"

namespace tavrin::draw {

namespace {

// Address of pixel (x, y): the row start plus x pixels of bytes_per_pixel bytes, multiplied in
// size_t. There is no bounds check, so callers clip before calling.
uint8_t* at(Page& page, int32_t x, int32_t y) {
    return page.row(y) + static_cast<size_t>(x) * static_cast<size_t>(page.bytes_per_pixel());
}
const uint8_t* at(const Page& page, int32_t x, int32_t y) {
    return page.row(y) + static_cast<size_t>(x) * static_cast<size_t>(page.bytes_per_pixel());
}

// The only depths the operations accept; any other depth gives -1 or an empty rectangle.
bool is_8_or_32(const Page& page) { return page.bits_per_pixel == 8 || page.bits_per_pixel == 32; }

// The rows of a page-to-page operation. On one page, rows go top to bottom when the destination
// lies above the source and bottom to top otherwise, and each source row is read into a buffer
// before its destination row is written, so overlapping areas come out as if the whole source
// had been read first. Different pages simply go top to bottom.
class RowPairs {
public:
    // upward_ holds when the destination starts at or below the source on the same page. For
    // example, with src.y = 10 and dy = 12, rows go bottom to top, so writing destination row i +
    // 2 only lands on a source row that has already been read.
    RowPairs(const Page& source, const Rect& src, const Page& dest, int32_t dy)
        : source_(source), src_(src), same_page_(&source == &dest), upward_(same_page_ && dy >= src.y) {
        // One row of the source rectangle. Row order deals with vertical overlap, but a shift
        // within the same rows (dy == src.y, dx = src.x + 1) makes a kernel read and write one
        // row, so the row is copied here first.
        if (same_page_) buffer_.resize(static_cast<size_t>(src.w) * static_cast<size_t>(source.bytes_per_pixel()));
    }

    // Row offset (0 = top of the rectangle) of the k-th row to process.
    int32_t row(int32_t k) const { return upward_ ? src_.h - 1 - k : k; }

    // The source bytes of row i: straight from the page, or a copy of them on one page.
    const uint8_t* source_row(int32_t i) {
        const uint8_t* p = at(source_, src_.x, src_.y + i);
        if (!same_page_) return p;
        // A kernel that writes d while reading s would otherwise see bytes it had already changed
        // when the two ranges overlap on one row.
        std::memcpy(buffer_.data(), p, buffer_.size());
        return buffer_.data();
    }

private:
    // A reference: a RowPairs must not outlive the source page.
    const Page& source_;
    Rect src_;
    // upward_ is initialised from same_page_, which works only because same_page_ is declared
    // first here.
    bool same_page_, upward_;
    std::vector<uint8_t> buffer_;
};

Rect dest_rect(int32_t dx, int32_t dy, const Rect& src) { return Rect{dx, dy, src.w, src.h}; }

} // namespace

// --- Single pages ------------------------------------------------------------------------------

int32_t point_get(const Page& page, int32_t x, int32_t y) {
    // -1 cannot be a colour value, because colours fill at most 24 bits.
    if (x < 0 || y < 0 || x >= page.width || y >= page.height || !is_8_or_32(page)) return -1;
    const uint8_t* p = at(page, x, y);
    // On an 8-bit page the index picks a 4-byte palette entry, which is then read like a 32-bit
    // pixel.
    if (page.bits_per_pixel == 8) p = page.palette.data() + 4 * *p;
    // Byte 2 becomes bits 0-7. For example, bytes {0x10, 0x20, 0x30} give 0x102030.
    return p[2] | (p[1] << 8) | (p[0] << 16);
}

Rect point_set(Page& page, int32_t x, int32_t y, uint32_t colour) {
    // An empty rectangle means nothing is marked dirty.
    if (x < 0 || y < 0 || x >= page.width || y >= page.height || !is_8_or_32(page)) return {};
    uint8_t* p = at(page, x, y);
    if (page.bits_per_pixel == 8) {
        *p = static_cast<uint8_t>(colour);
    } else {
        // Bits 16-23 go to byte 0 and bits 0-7 to byte 2, so 0x102030 is stored as 0x10, 0x20,
        // 0x30 and point_get reads it back unchanged. Byte 3 is left as it was.
        p[0] = static_cast<uint8_t>(colour >> 16), p[1] = static_cast<uint8_t>(colour >> 8), p[2] = static_cast<uint8_t>(colour);
    }
    return Rect{x, y, 1, 1};
}

Rect fill(Page& page, Rect r, uint32_t colour) {
    // clip_rect reduces r to its part inside the page; an empty result stops the fill.
    if (!is_8_or_32(page) || !clip_rect(page, r)) return {};
    if (page.bits_per_pixel == 8) {
        // Rows lie stride bytes apart, so each row gets its own memset.
        for (int32_t i = 0; i < r.h; ++i) std::memset(at(page, r.x, r.y + i), static_cast<uint8_t>(colour), static_cast<size_t>(r.w));
        return r;
    }
    uint8_t* first = at(page, r.x, r.y);
    select_kernels().fill_32(first, static_cast<size_t>(r.w), colour);
    // The kernel runs only once; the other rows are copied from the finished first row.
    for (int32_t i = 1; i < r.h; ++i) std::memcpy(at(page, r.x, r.y + i), first, 4 * static_cast<size_t>(r.w));
    return r;
}

Rect tint(Page& page, Rect r, uint32_t colour, int32_t level) {
    if (!is_8_or_32(page) || !clip_rect(page, r)) return {};
    const Kernels& k = select_kernels();
    for (int32_t i = 0; i < r.h; ++i) {
        // The kernel is chosen by depth, and level is passed to it unclamped.
        if (page.bits_per_pixel == 8) k.tint_8(at(page, r.x, r.y + i), static_cast<size_t>(r.w), colour, level);
        else k.tint_32(at(page, r.x, r.y + i), static_cast<size_t>(r.w), colour, level);
    }
    return r;
}

Rect multiply_fill(Page& page, Rect r, uint32_t colour) {
    // The multiply kernel has only a 32-bit form, so 8-bit pages are rejected.
    if (page.bits_per_pixel != 32 || !clip_rect(page, r)) return {};
    const Kernels& k = select_kernels();
    for (int32_t i = 0; i < r.h; ++i) k.mul_fill_32(at(page, r.x, r.y + i), static_cast<size_t>(r.w), colour);
    return r;
}

Rect invert(Page& page, Rect r) {
    if (page.bits_per_pixel != 32 || !clip_rect(page, r)) return {};
    const Kernels& k = select_kernels();
    for (int32_t i = 0; i < r.h; ++i) k.invert_32(at(page, r.x, r.y + i), static_cast<size_t>(r.w));
    return r;
}

// --- Page to page ------------------------------------------------------------------------------

Rect plain_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy) {
    // All four depth pairs are accepted; clip_copy narrows src and the destination point together.
    if (!is_8_or_32(source) || !is_8_or_32(dest) || !clip_copy(source, src, dest, dx, dy)) return {};
    const Kernels& k = select_kernels();
    const size_t n = static_cast<size_t>(src.w);
    const bool same_format = source.bits_per_pixel == dest.bits_per_pixel;
    // On one page the depths always match, so the memmove branch handles overlap within a row and
    // no row buffer is needed, only the bottom-to-top order.
    const bool upward = &source == &dest && dy >= src.y;
    for (int32_t step = 0; step < src.h; ++step) {
        int32_t i = upward ? src.h - 1 - step : step;
        const uint8_t* s = at(source, src.x, src.y + i);
        uint8_t* d = at(dest, dx, dy + i);
        // n pixels at the shared depth: n for 8-bit and 4n for 32-bit.
        if (same_format) std::memmove(d, s, n * static_cast<size_t>(source.bytes_per_pixel()));
        else if (source.bits_per_pixel == 8) k.copy_pal_to_32(d, s, source.palette.data(), n);
        else k.copy_32_to_8(d, s, n);
    }
    return dest_rect(dx, dy, src);
}

Rect blended_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy, int32_t level) {
    if (!is_8_or_32(source) || !is_8_or_32(dest)) return {};
    // 32 to 8 has no blend kernel.
    if (source.bits_per_pixel == 32 && dest.bits_per_pixel == 8) return {};
    if (!clip_copy(source, src, dest, dx, dy)) return {};
    // The formula leaves 0..255 for other levels; the ends are what such levels mean.
    const int t = std::clamp(level, 0, 255);
    const Kernels& k = select_kernels();
    const size_t n = static_cast<size_t>(src.w);
    // The blend kernels read s while writing d, so on one page they need the buffered rows.
    RowPairs rows(source, src, dest, dy);
    for (int32_t step = 0; step < src.h; ++step) {
        int32_t i = rows.row(step);
        const uint8_t* s = rows.source_row(i);
        uint8_t* d = at(dest, dx, dy + i);
        // Same depth: a byte-wise blend over every byte of the row. Otherwise only 8 to 32
        // remains, because 32 to 8 was rejected above.
        if (source.bits_per_pixel == dest.bits_per_pixel) k.blend_bytes(d, s, n * static_cast<size_t>(source.bytes_per_pixel()), t);
        else k.blend_pal_to_32(d, s, source.palette.data(), n, t);
    }
    return dest_rect(dx, dy, src);
}

Rect alpha_keyed_copy(const Page& source, const Page& source_alpha, Rect src, Page& dest, Page* dest_alpha,
                      int32_t dx, int32_t dy, int32_t level) {
    if (!is_8_or_32(source) || dest.bits_per_pixel != 32 || source_alpha.bits_per_pixel != 8) return {};
    // At 255 or above the copy is skipped entirely and no dirty rectangle is returned.
    if (level >= 255) return {};
    const int t = std::max(level, 0);
    // The source is read only where its alpha page has bytes too.
    if (!clip_copy(std::min(source.width, source_alpha.width), std::min(source.height, source_alpha.height), src,
                   dest.width, dest.height, dx, dy))
        return {};
    const Kernels& k = select_kernels();
    const size_t n = static_cast<size_t>(src.w);
    {
        RowPairs rows(source, src, dest, dy);
        for (int32_t step = 0; step < src.h; ++step) {
            int32_t i = rows.row(step);
            const uint8_t* s = rows.source_row(i);
            // The alpha page is 8-bit and the destination 32-bit, so they are never the same page
            // and the alpha row can be read in place.
            const uint8_t* a = at(source_alpha, src.x, src.y + i);
            uint8_t* d = at(dest, dx, dy + i);
            if (source.bits_per_pixel == 32) k.alpha_32(d, s, a, n, t);
            else k.alpha_pal_to_32(d, s, a, source.palette.data(), n, t);
        }
    }
    // A missing alpha page, or one that is not 8-bit, is skipped silently while the colour copy
    // still counts. level plays no part in this step.
    if (dest_alpha && dest_alpha->bits_per_pixel == 8) {
        // Opaque wherever either was opaque; kept within the destination's alpha page.
        Rect m = src;
        // Copies, so that clipping against the alpha pages leaves the colour rectangle, which is
        // what gets returned, unchanged.
        int32_t mx = dx, my = dy;
        if (clip_copy(source_alpha, m, *dest_alpha, mx, my)) {
            // RowPairs also covers the case where the source and destination alpha pages are one
            // page.
            RowPairs rows(source_alpha, m, *dest_alpha, my);
            for (int32_t step = 0; step < m.h; ++step) {
                int32_t i = rows.row(step);
                k.mul_8(at(*dest_alpha, mx, my + i), rows.source_row(i), static_cast<size_t>(m.w));
            }
        }
    }
    // Only the colour area is reported; changes to the destination's alpha page are not returned
    // separately.
    return dest_rect(dx, dy, src);
}

Rect swap(Page& source, Rect src, Page& dest, int32_t dx, int32_t dy, Rect& changed_source) {
    // Cleared first, so every early return leaves it empty.
    changed_source = {};
    if (source.bits_per_pixel != dest.bits_per_pixel || !is_8_or_32(source)) return {};
    if (!clip_copy(source, src, dest, dx, dy)) return {};
    const size_t bytes = static_cast<size_t>(src.w) * static_cast<size_t>(source.bytes_per_pixel());
    // A one-row scratch buffer, allocated on every call.
    std::vector<uint8_t> buffer(bytes);
    const bool upward = &source == &dest && dy >= src.y;
    for (int32_t step = 0; step < src.h; ++step) {
        int32_t i = upward ? src.h - 1 - step : step;
        uint8_t* s = at(source, src.x, src.y + i);
        uint8_t* d = at(dest, dx, dy + i);
        // The source row is saved, the destination row is moved into it (memmove, since the rows
        // may overlap on one page), then the saved bytes go to the destination.
        std::memcpy(buffer.data(), s, bytes);
        std::memmove(s, d, bytes);
        std::memcpy(d, buffer.data(), bytes);
    }
    changed_source = src;
    return dest_rect(dx, dy, src);
}

namespace {

Rect mask_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy,
               void (*Kernels::*op)(uint8_t*, const uint8_t*, size_t)) {
    if (source.bits_per_pixel != 8 || dest.bits_per_pixel != 8 || !clip_copy(source, src, dest, dx, dy)) return {};
    // op selects a function-pointer member of Kernels, and the pointer is read from the kernel set
    // for this machine.
    const auto fn = select_kernels().*op;
    RowPairs rows(source, src, dest, dy);
    for (int32_t step = 0; step < src.h; ++step) {
        int32_t i = rows.row(step);
        fn(at(dest, dx, dy + i), rows.source_row(i), static_cast<size_t>(src.w));
    }
    return dest_rect(dx, dy, src);
}

} // namespace

Rect multiply_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy) {
    // Both mask operations share mask_copy; only the kernel member differs, so both accept 8-bit
    // pages only.
    return mask_copy(source, src, dest, dx, dy, &Kernels::mul_8);
}

Rect reverse_multiply_copy(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy) {
    return mask_copy(source, src, dest, dx, dy, &Kernels::rev_mul_8);
}

} // namespace tavrin::draw
