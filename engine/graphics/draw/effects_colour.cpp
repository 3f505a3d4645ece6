// Mosaic, duotone toning and the overlay tint.
#include <algorithm>
#include <cstring>
#include <optional>

#include "graphics/draw/effect_kernels.h"
#include "graphics/draw/effect_pages.h"
#include "graphics/draw/effects.h"

namespace tavrin::draw {

namespace {

uint8_t* at32(Page& page, int32_t x, int32_t y) { return page.row(y) + 4 * static_cast<size_t>(x); }
const uint8_t* at32(const Page& page, int32_t x, int32_t y) { return page.row(y) + 4 * static_cast<size_t>(x); }

// Block edges along one axis of a rectangle of `length` pixels from `start`: the first block
// begins (length mod size) div 2 - size before it, so the partial blocks at both ends are about
// equal. A block larger than the whole length covers it in one.
int32_t first_block(int32_t start, int32_t length, int32_t size) {
    if (size > length) return start;
    return start + (length % size) / 2 - size;
}

// A draw of the generator as an offset below n (the generator gives 0 ... 32767; anything else
// is folded in rather than trusted).
int32_t pick_below(int32_t r, int32_t n) {
    int32_t k = r % n;
    return k < 0 ? k + n : k;
}

} // namespace

Rect mosaic(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy, int32_t block,
            const RandomSource& random) {
    if (source.bits_per_pixel != 32 || dest.bits_per_pixel != 32) return {};
    src.w = std::max(src.w, 1), src.h = std::max(src.h, 1);
    if (!clip_copy(source, src, dest, dx, dy)) return {};
    // A block size below 1 would divide by zero; one pixel is the smallest block there is.
    const int32_t c = std::max(block, 1);
    std::optional<Page> copy;
    const Page* from = &source;
    if (&source == &dest) from = &copy.emplace(page_copy(source));
    const int32_t right = dx + src.w, bottom = dy + src.h;
    const int32_t bx0 = first_block(dx, src.w, c), by0 = first_block(dy, src.h, c);
    for (int64_t by = by0; by < bottom; by += c) {
        const int32_t top = static_cast<int32_t>(std::max<int64_t>(by, dy));
        const int32_t bh = static_cast<int32_t>(std::min<int64_t>(by + c, bottom)) - top;
        if (bh < 1) continue;
        for (int64_t bx = bx0; bx < right; bx += c) {
            const int32_t left = static_cast<int32_t>(std::max<int64_t>(bx, dx));
            const int32_t bw = static_cast<int32_t>(std::min<int64_t>(bx + c, right)) - left;
            if (bw < 1) continue;
            // Three picks in the matching source block, each a row offset then a column offset.
            const int32_t sx = src.x + (left - dx), sy = src.y + (top - dy);
            int sum[3] = {0, 0, 0};
            for (int pick = 0; pick < 3; ++pick) {
                const int32_t row = pick_below(random(), bh);
                const int32_t col = pick_below(random(), bw);
                const uint8_t* p = at32(*from, sx + col, sy + row);
                for (int k = 0; k < 3; ++k) sum[k] += p[k];
            }
            uint8_t* first = at32(dest, left, top);
            for (int32_t i = 0; i < bw; ++i)
                for (int k = 0; k < 3; ++k) first[4 * i + k] = static_cast<uint8_t>(sum[k] / 3);
            for (int32_t j = 1; j < bh; ++j) std::memcpy(at32(dest, left, top + j), first, 4 * static_cast<size_t>(bw));
        }
    }
    return Rect{dx, dy, src.w, src.h};
}

Rect sepia(Page& page, Rect r, uint32_t dark, uint32_t light, std::optional<int32_t> level) {
    // Levels outside 0..255 would push the blend past a byte; the ends are what they mean.
    const int t = level ? std::clamp(*level, 0, 255) : -1;
    const EffectKernels& k = select_effect_kernels();
    if (page.bits_per_pixel == 8) {
        // The palette entries are pixels of the same layout; toning them tones every pixel.
        k.sepia_32(page.palette.data(), 256, dark, light, t);
        return Rect{0, 0, page.width, page.height};
    }
    if (page.bits_per_pixel != 32 || !clip_rect(page, r)) return {};
    for (int32_t y = 0; y < r.h; ++y) k.sepia_32(at32(page, r.x, r.y + y), static_cast<size_t>(r.w), dark, light, t);
    return r;
}

Rect overlay_fill(Page& page, Rect r, uint32_t colour) {
    if (page.bits_per_pixel != 32 || !clip_rect(page, r)) return {};
    const EffectKernels& k = select_effect_kernels();
    for (int32_t y = 0; y < r.h; ++y) k.overlay_32(at32(page, r.x, r.y + y), static_cast<size_t>(r.w), colour);
    return r;
}

} // namespace tavrin::draw
