// The rotate-and-scale copy and the stretched copy.
#include "graphics/draw/effects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "graphics/draw/effect_pages.h"
#include "graphics/draw/hq_scaler.h"
#include "graphics/draw/page_ops.h"

namespace tavrin::draw {

namespace {

bool is_8_or_32(const Page& page) { return page.bits_per_pixel == 8 || page.bits_per_pixel == 32; }

// A private copy of a page, for operations whose source and destination are the same page: the
// source is then read as it was before anything was written.
struct Snapshot {
    Page page;
    explicit Snapshot(const Page& from) : page(page_copy(from)) {}
};

bool shares_memory(const Page* a, const Page* b) { return a && b && a == b; }

// Clears a rectangle of an 8-bit alpha page to 0 (opaque).
void clear_alpha(Page& alpha, Rect r) {
    if (alpha.bits_per_pixel != 8 || !clip_rect(alpha, r)) return;
    for (int32_t y = 0; y < r.h; ++y) std::memset(alpha.row(r.y + y) + r.x, 0, static_cast<size_t>(r.w));
}

// Whether the angle is a whole number of turns: trunc(angle * 1000) mod 360000 = 0.
bool whole_turns(double angle) {
    double milli = std::trunc(angle * 1000.0);
    return std::fmod(milli, 360000.0) == 0.0;
}

// --- Unrotated, scale 1 ------------------------------------------------------------------------

Rect centred_copy(const Page& source, const Page* source_alpha, Rect src, Page& dest, Page* dest_alpha, Rect dst) {
    // In 64 bits: rectangles at the ends of the int range put the point beyond any page.
    const int64_t px64 = dst.x + (int64_t{dst.w} - src.w + 1) / 2, py64 = dst.y + (int64_t{dst.h} - src.h + 1) / 2;
    if (px64 < INT32_MIN || px64 > INT32_MAX || py64 < INT32_MIN || py64 > INT32_MAX) return {};
    const int32_t px = static_cast<int32_t>(px64), py = static_cast<int32_t>(py64);
    Rect done = plain_copy(source, src, dest, px, py);
    if (done.empty() || !dest_alpha) return done;
    if (source_alpha) {
        // Clipping moved the source corner and the destination point alike.
        Rect from{static_cast<int32_t>(src.x + (int64_t{done.x} - px)), static_cast<int32_t>(src.y + (int64_t{done.y} - py)),
                  done.w, done.h};
        plain_copy(*source_alpha, from, *dest_alpha, done.x, done.y);
    } else {
        clear_alpha(*dest_alpha, done);
    }
    return done;
}

// --- Rotation and mirroring: inverse mapping in 16.16 ---------------------------------------------

// Floor and ceiling of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Narrows [first, end) to the steps k for which low <= start + k * step < high.
void inside_run(int64_t start, int64_t step, int64_t low, int64_t high, int64_t& first, int64_t& end) {
    int64_t lo, hi; // lo <= k < hi
    if (step == 0) {
        if (start < low || start >= high) end = first;
        return;
    }
    if (step > 0) {
        lo = ceil_div(low - start, step);
        hi = ceil_div(high - start, step);
    } else {
        lo = floor_div(start - high, -step) + 1;
        hi = floor_div(start - low, -step) + 1;
    }
    first = std::max(first, lo);
    end = std::min(end, hi);
}

Rect inverse_mapped_copy(const Page& source, const Page* source_alpha, Rect src, Page& dest, Page* dest_alpha,
                         Rect dst, double angle, double xs, double ys) {
    // Centres from the rectangles as given, so a rectangle that runs off its page keeps its
    // picture in place. Pixel centres map onto pixel centres: with twice the coordinates the
    // centres are whole numbers.
    const int64_t sc2x = 2 * int64_t{src.x} + src.w, sc2y = 2 * int64_t{src.y} + src.h;
    const int64_t dc2x = 2 * int64_t{dst.x} + dst.w, dc2y = 2 * int64_t{dst.y} + dst.h;
    Rect s = src, d = dst;
    if (!clip_rect(source, s) || !clip_rect(dest, d)) return {};
    const double theta = -angle * 3.1415926535 / 180.0;
    const double c = std::cos(theta) * 65536.0, n = std::sin(theta) * 65536.0;
    auto step = [](double v) { return static_cast<int64_t>(std::clamp(std::trunc(v), -4.0e12, 4.0e12)); };
    // Per destination pixel to the right, and per row down.
    const int64_t ux = step(c / xs), vx = step(n / ys);
    const int64_t uy = step(-n / xs), vy = step(c / ys);
    const int32_t sx0 = s.x, sx1 = s.x + s.w, sy0 = s.y, sy1 = s.y + s.h;
    const int bpp_s = source.bits_per_pixel, bpp_d = dest.bits_per_pixel;
    Page* alpha = dest_alpha && dest_alpha->bits_per_pixel == 8 ? dest_alpha : nullptr;
    const Page* from_alpha = source_alpha && source_alpha->bits_per_pixel == 8 ? source_alpha : nullptr;
    for (int32_t y = d.y; y < d.y + d.h; ++y) {
        // 16.16 source position of the pixel centre (d.x + 0.5, y + 0.5).
        int64_t u = sc2x * 32768 + ((2 * int64_t{d.x} + 1 - dc2x) * ux + (2 * int64_t{y} + 1 - dc2y) * uy) / 2;
        int64_t v = sc2y * 32768 + ((2 * int64_t{d.x} + 1 - dc2x) * vx + (2 * int64_t{y} + 1 - dc2y) * vy) / 2;
        // Along a row the source point moves on a line, so the pixels whose point lies inside the
        // clipped source form one run: the first inside pixel to the first outside one, as a
        // walk from the left would find them. Both ends are solved for instead of walked to.
        int64_t first = 0, end = d.w;
        inside_run(u, ux, int64_t{sx0} << 16, int64_t{sx1} << 16, first, end);
        inside_run(v, vx, int64_t{sy0} << 16, int64_t{sy1} << 16, first, end);
        if (first >= end) continue;
        u += first * ux;
        v += first * vx;
        const int32_t x0 = d.x + static_cast<int32_t>(first), x1 = d.x + static_cast<int32_t>(end);
        uint8_t* out = dest.row(y) + static_cast<size_t>(x0) * static_cast<size_t>(bpp_d / 8);
        uint8_t* alpha_row = alpha && y < alpha->height ? alpha->row(y) : nullptr;
        for (int32_t x = x0; x < x1; ++x, u += ux, v += vx, out += bpp_d / 8) {
            const int32_t iu = static_cast<int32_t>(u >> 16), iv = static_cast<int32_t>(v >> 16);
            const uint8_t* p = source.row(iv) + static_cast<size_t>(iu) * static_cast<size_t>(bpp_s / 8);
            if (bpp_s == 32) {
                std::memcpy(out, p, 4);
            } else if (bpp_d == 32) {
                const uint8_t* e = source.palette.data() + 4 * *p;
                out[0] = e[0], out[1] = e[1], out[2] = e[2], out[3] = 0;
            } else {
                *out = *p;
            }
            if (alpha_row && x < alpha->width) {
                // A source alpha page smaller than its page counts as opaque where it has no bytes.
                uint8_t a = 0;
                if (from_alpha && iu < from_alpha->width && iv < from_alpha->height) a = from_alpha->row(iv)[iu];
                alpha_row[x] = a;
            }
        }
    }
    return d;
}

} // namespace

Rect modify_copy(const Page& source, const Page* source_alpha, Rect src, Page& dest, Page* dest_alpha, Rect dst,
                 double angle_degrees, double x_scale, double y_scale, WorkerPool* pool) {
    if (!std::isfinite(angle_degrees) || !std::isfinite(x_scale) || !std::isfinite(y_scale)) return {};
    if (std::fabs(x_scale) <= 0.002 || std::fabs(y_scale) <= 0.002) return {};
    if (!is_8_or_32(source) || !is_8_or_32(dest)) return {};
    if (source.bits_per_pixel == 32 && dest.bits_per_pixel == 8) return {};
    if (source_alpha && source_alpha->bits_per_pixel != 8) source_alpha = nullptr;
    if (dest_alpha && dest_alpha->bits_per_pixel != 8) dest_alpha = nullptr;

    const bool unrotated = whole_turns(angle_degrees);
    if (unrotated && x_scale == 1.0 && y_scale == 1.0)
        return centred_copy(source, source_alpha, src, dest, dest_alpha, dst); // overlap-safe

    // The other paths read the source while writing: one page on both sides reads a copy.
    std::optional<Snapshot> copy, alpha_copy;
    const Page* from = &source;
    const Page* from_alpha = source_alpha;
    if (shares_memory(&source, &dest) || shares_memory(&source, dest_alpha)) from = &copy.emplace(source).page;
    if (shares_memory(source_alpha, &dest) || shares_memory(source_alpha, dest_alpha))
        from_alpha = &alpha_copy.emplace(*source_alpha).page;

    if (unrotated && x_scale > 0 && y_scale > 0) {
        // The high-quality scaler handles 32 -> 32 and 8 -> 8 only.
        if (from->bits_per_pixel != dest.bits_per_pixel) return {};
        Rect done = hq_scale_centred(*from, src, dest, dst, x_scale, y_scale, pool);
        if (done.empty() || !dest_alpha) return done;
        if (from_alpha) {
            // Same geometry on the alpha pages. An alpha page of another size than its page may
            // not cover all that was written: the rest becomes opaque.
            if (from_alpha->width != from->width || from_alpha->height != from->height ||
                dest_alpha->width != dest.width || dest_alpha->height != dest.height)
                clear_alpha(*dest_alpha, done);
            hq_scale_centred(*from_alpha, src, *dest_alpha, dst, x_scale, y_scale, pool);
        } else {
            clear_alpha(*dest_alpha, done);
        }
        return done;
    }
    return inverse_mapped_copy(*from, from_alpha, src, dest, dest_alpha, dst, angle_degrees, x_scale, y_scale);
}

// --- Stretched copy ------------------------------------------------------------------------------

namespace {

// Nearest source index (0 .. source_len - 1) of destination index i (0 .. dest_len - 1): the
// pixel under the destination pixel's centre, ((2i + 1) * source_len) div (2 * dest_len). This is
// an error accumulator that starts at half the destination length, written in closed form.
int64_t nearest(int64_t i, int32_t source_len, int32_t dest_len) {
    return ((2 * i + 1) * source_len) / (2 * int64_t{dest_len});
}

} // namespace

Rect stretch_copy(const Page& source, Rect src, Page& dest, Rect dst) {
    if (!is_8_or_32(source) || !is_8_or_32(dest)) return {};
    if (source.bits_per_pixel == 32 && dest.bits_per_pixel == 8) return {};
    if (src.empty() || dst.empty()) return {};
    std::optional<Snapshot> copy;
    const Page* from = &source;
    if (&source == &dest) from = &copy.emplace(source).page;
    // Destination pixels within the destination page whose source pixel lies on the source page.
    Rect d = dst;
    if (!clip_rect(dest, d)) return {};
    auto col = [&](int32_t x) { return int64_t{src.x} + nearest(x - int64_t{dst.x}, src.w, dst.w); };
    auto row = [&](int32_t y) { return int64_t{src.y} + nearest(y - int64_t{dst.y}, src.h, dst.h); };
    // The maps are monotonic, so the columns (rows) that read the page form one run.
    int32_t x0 = d.x, x1 = d.x + d.w;
    while (x0 < x1 && col(x0) < 0) ++x0;
    while (x1 > x0 && col(x1 - 1) >= source.width) --x1;
    int32_t y0 = d.y, y1 = d.y + d.h;
    while (y0 < y1 && row(y0) < 0) ++y0;
    while (y1 > y0 && row(y1 - 1) >= source.height) --y1;
    if (x0 >= x1 || y0 >= y1) return {};
    std::vector<int32_t> cols(static_cast<size_t>(x1 - x0));
    for (int32_t x = x0; x < x1; ++x) cols[static_cast<size_t>(x - x0)] = static_cast<int32_t>(col(x));
    const int bs = from->bits_per_pixel / 8, bd = dest.bits_per_pixel / 8;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* line = from->row(static_cast<int32_t>(row(y)));
        uint8_t* out = dest.row(y) + static_cast<size_t>(x0) * static_cast<size_t>(bd);
        for (int32_t x = x0; x < x1; ++x, out += bd) {
            const uint8_t* p = line + static_cast<size_t>(cols[static_cast<size_t>(x - x0)]) * static_cast<size_t>(bs);
            if (bs == bd) {
                std::memcpy(out, p, static_cast<size_t>(bs));
            } else {
                const uint8_t* e = from->palette.data() + 4 * *p;
                out[0] = e[0], out[1] = e[1], out[2] = e[2], out[3] = 0;
            }
        }
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

} // namespace tavrin::draw
