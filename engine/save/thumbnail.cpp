/*
 * Shrinks a page into a thumbnail and copies a thumbnail back onto a page. thumbnail_filter
 * averages four samples spread across each target cell, reading 8-bit pages through their palette.
 * make_thumbnail_of runs it over the whole page into a zeroed buffer. draw_thumbnail clips the
 * thumbnail to the page and copies three bytes per pixel.
 */
#include "save/thumbnail.h"

namespace tavrin {

void thumbnail_filter(const Page& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t w, int32_t h,
                      Rect window, uint8_t* out, int32_t out_stride) {
    // For example, a source of 640x480 into 160x120 gives dx = dy = 4. The column offsets are then
    // 0, 1, 2 and 3, and the row offsets 0, 2, 3 and 1.
    static constexpr int kRow[4] = {1, 3, 4, 2}; // multipliers of dy / 5
    static constexpr int kCol[4] = {1, 2, 3, 4}; // multipliers of dx / 5
    if (w < 1 || h < 1 || sw < 1 || sh < 1) return;
    // Integer division: when the source is smaller than the target, dx or dy is 0 and all four
    // samples fall on the cell origin.
    int64_t dy = sh / h, dx = sw / w;
    int bpp = src.bytes_per_pixel();
    auto sample = [&](int64_t x, int64_t y) -> const uint8_t* {
        const uint8_t* row = src.row(static_cast<int32_t>(y));
        // Palette entries are 4 bytes apart, and the pixel byte selects one.
        if (bpp == 1) return &src.palette[size_t{row[x]} * 4];
        return row + x * bpp;
    };
    for (int32_t i = window.y; i < window.y + window.h; ++i) {
        uint8_t* row = out + static_cast<ptrdiff_t>(i - window.y) * out_stride;
        // 64-bit arithmetic keeps i * sh from overflowing before the division.
        int64_t origin_y = sy + int64_t{i} * sh / h;
        for (int32_t j = window.x; j < window.x + window.w; ++j) {
            int64_t origin_x = sx + int64_t{j} * sw / w;
            unsigned sum[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = sample(origin_x + kCol[k] * dx / 5, origin_y + kRow[k] * dy / 5);
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
            }
            uint8_t* q = row + static_cast<size_t>(j - window.x) * 4;
            // Shifting right by 2 divides the sum of the four samples by 4.
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(sum[c] >> 2);
        }
    }
}

Thumbnail make_thumbnail_of(const Page& page, int32_t width, int32_t height) {
    Thumbnail t;
    // Returns an empty Thumbnail when either size is below 1 or the page has no pixels.
    if (width < 1 || height < 1 || page.width < 1 || page.height < 1 || !page.pixels()) return t;
    t.width = width;
    t.height = height;
    // Zero-filled, so the fourth byte of each pixel, which the filter never writes, stays 0.
    t.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    thumbnail_filter(page, 0, 0, page.width, page.height, width, height, Rect{0, 0, width, height}, t.pixels.data(),
                     width * 4);
    return t;
}

bool draw_thumbnail(const Thumbnail& thumbnail, Page& page, int32_t x, int32_t y, Rect& drawn) {
    if (thumbnail.empty() || page.bits_per_pixel < 24) return false;
    Rect r{x, y, thumbnail.width, thumbnail.height};
    // clip_rect narrows r to the page; fully off the page counts as success with an empty
    // rectangle.
    if (!clip_rect(page, r)) {
        drawn = Rect{};
        return true; // nothing of it lies on the page: nothing to do, and no failure
    }
    int bpp = page.bytes_per_pixel();
    for (int32_t row = r.y; row < r.y + r.h; ++row) {
        const uint8_t* from = thumbnail.pixels.data() +
                              (static_cast<size_t>(row - y) * static_cast<size_t>(thumbnail.width) + static_cast<size_t>(r.x - x)) * 4;
        uint8_t* to = page.row(row) + static_cast<size_t>(r.x) * static_cast<size_t>(bpp);
        // Only three bytes are copied per pixel, so a 32-bit page keeps its fourth byte.
        for (int32_t col = 0; col < r.w; ++col, from += 4, to += bpp) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    drawn = r;
    return true;
}

} // namespace tavrin
