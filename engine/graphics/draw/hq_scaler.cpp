#include "graphics/draw/hq_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/draw/effect_kernels.h"
#include "graphics/draw/worker_pool.h"

namespace tavrin::draw {

namespace {

int64_t floor_div(int64_t a, int64_t b) { // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Where each output coordinate of one axis reads: the two source pixels and the fraction.
struct Taps {
    std::vector<int32_t> a, b;
    std::vector<uint16_t> f;
};

Taps taps(const ScaleAxis& axis, int32_t from, int32_t count) {
    Taps t;
    t.a.resize(static_cast<size_t>(count)), t.b.resize(static_cast<size_t>(count)), t.f.resize(static_cast<size_t>(count));
    const int64_t lo = int64_t{axis.first} * kHqOne, hi = int64_t{axis.last} * kHqOne;
    for (int32_t i = 0; i < count; ++i) {
        int64_t p = std::clamp(axis.origin + int64_t{from + i} * axis.step, lo, hi);
        int32_t k = static_cast<int32_t>(p >> 14);
        t.a[static_cast<size_t>(i)] = k;
        t.b[static_cast<size_t>(i)] = std::min(k + 1, axis.last);
        t.f[static_cast<size_t>(i)] = static_cast<uint16_t>(p & (kHqOne - 1));
    }
    return t;
}

// Rows per band: small enough to share out, large enough that each band reuses its row buffers.
constexpr int32_t kBandRows = 16;

} // namespace

Rect hq_scale(const Page& source, Page& dest, Rect out, const ScaleAxis& horizontal, const ScaleAxis& vertical,
              WorkerPool* pool) {
    const int bpp = source.bits_per_pixel;
    if (bpp != dest.bits_per_pixel || (bpp != 8 && bpp != 32) || out.empty()) return {};
    const size_t bytes = static_cast<size_t>(bpp / 8);
    const Taps columns = taps(horizontal, out.x, out.w);
    const Taps rows = taps(vertical, out.y, out.h);
    // Columns that land on whole source pixels one after another need no resampling: the source
    // row is read straight.
    bool straight = true;
    for (int32_t i = 0; i < out.w && straight; ++i)
        straight = columns.f[static_cast<size_t>(i)] == 0 && columns.a[static_cast<size_t>(i)] == columns.a[0] + i;
    const EffectKernels& ek = select_effect_kernels();
    const size_t row_bytes = static_cast<size_t>(out.w) * bytes;

    auto band = [&](size_t index) {
        const int32_t first = static_cast<int32_t>(index) * kBandRows;
        const int32_t last = std::min(out.h, first + kBandRows);
        // Two resampled rows, reused while consecutive output rows read the same source rows.
        std::vector<uint8_t> buffer[2] = {std::vector<uint8_t>(row_bytes), std::vector<uint8_t>(row_bytes)};
        int32_t held[2] = {-1, -1};
        // Source row `wanted` resampled, without giving up the buffer that holds `keep`.
        auto resampled = [&](int32_t wanted, int32_t keep) -> const uint8_t* {
            const uint8_t* row = source.row(wanted);
            if (straight) return row + static_cast<size_t>(columns.a[0]) * bytes;
            for (int slot = 0; slot < 2; ++slot)
                if (held[slot] == wanted) return buffer[slot].data();
            const int slot = held[0] == keep ? 1 : 0;
            if (bytes == 4) ek.resample_32(buffer[slot].data(), row, columns.a.data(), columns.b.data(), columns.f.data(), static_cast<size_t>(out.w));
            else ek.resample_8(buffer[slot].data(), row, columns.a.data(), columns.b.data(), columns.f.data(), static_cast<size_t>(out.w));
            held[slot] = wanted;
            return buffer[slot].data();
        };
        for (int32_t i = first; i < last; ++i) {
            const size_t r = static_cast<size_t>(i);
            uint8_t* d = dest.row(out.y + i) + static_cast<size_t>(out.x) * bytes;
            const int t = rows.f[r] >> 6;
            const uint8_t* current = resampled(rows.a[r], rows.b[r]);
            if (t == 0) {
                // ((t + 1) * next + 256 * current) >> 8 is current exactly.
                std::memcpy(d, current, row_bytes);
                continue;
            }
            const uint8_t* next = resampled(rows.b[r], rows.a[r]);
            ek.blend_rows(d, current, next, row_bytes, t);
        }
    };
    const size_t bands = static_cast<size_t>((out.h + kBandRows - 1) / kBandRows);
    if (pool) pool->run(bands, band);
    else
        for (size_t b = 0; b < bands; ++b) band(b);
    return out;
}

namespace {

// The output range [from, to] of one axis whose positions stay within [lo, hi] (18.14), within
// the clipped destination [d0, d1].
bool output_range(const ScaleAxis& axis, int32_t d0, int32_t d1, int32_t& from, int32_t& to) {
    const int64_t lo = int64_t{axis.first} * kHqOne, hi = int64_t{axis.last} * kHqOne;
    int64_t a = d0, b = d1;
    if (axis.step > 0) {
        a = std::max(a, ceil_div(lo - axis.origin, axis.step));
        b = std::min(b, floor_div(hi - axis.origin, axis.step));
    } else if (axis.origin < lo || axis.origin > hi) { // step 0: every output reads one position
        return false;
    }
    if (a > b) return false;
    from = static_cast<int32_t>(a), to = static_cast<int32_t>(b);
    return true;
}

// 16384 / scale truncated, kept within int32 (scales are at least 0.002 here).
int32_t hq_step(double scale) { return static_cast<int32_t>(std::clamp(16384.0 / scale, -2.0e9, 2.0e9)); }

} // namespace

Rect hq_scale_centred(const Page& source, Rect src, Page& dest, Rect dst, double x_scale, double y_scale,
                      WorkerPool* pool) {
    if (!(x_scale > 0) || !(y_scale > 0)) return {};
    // The centres come from the rectangles as given, so a rectangle that runs off its page keeps
    // its picture in place; clipping only limits what is read and written.
    const int64_t scx = int64_t{src.x} + src.w / 2, scy = int64_t{src.y} + src.h / 2;
    const int64_t dcx = int64_t{dst.x} + dst.w / 2, dcy = int64_t{dst.y} + dst.h / 2;
    Rect s = src, d = dst;
    if (!clip_rect(source, s) || !clip_rect(dest, d)) return {};
    ScaleAxis h, v;
    h.step = hq_step(x_scale), v.step = hq_step(y_scale);
    // Column X reads sCx * 16384 - (dCx - X) * hs + hs / 2 - 8192.
    h.origin = scx * kHqOne - dcx * h.step + h.step / 2 - kHqOne / 2;
    v.origin = scy * kHqOne - dcy * v.step + v.step / 2 - kHqOne / 2;
    h.first = s.x, h.last = s.x + s.w - 1;
    v.first = s.y, v.last = s.y + s.h - 1;
    Rect out;
    int32_t x0, x1, y0, y1;
    if (!output_range(h, d.x, d.x + d.w - 1, x0, x1) || !output_range(v, d.y, d.y + d.h - 1, y0, y1)) return {};
    out = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return hq_scale(source, dest, out, h, v, pool);
}

Rect scale_for_presentation(const Page& screen, Rect cell, Page& scaled, double x_scale, double y_scale,
                            WorkerPool* pool) {
    if (screen.bits_per_pixel != 32 || scaled.bits_per_pixel != 32 || !(x_scale > 0) || !(y_scale > 0)) return {};
    if (cell.empty() || screen.width < 1 || screen.height < 1) return {};
    // The cell widened by 2 pixels left and top and by 4 in size, in scaled coordinates.
    const double cx = cell.x, cy = cell.y, cw = cell.w, ch = cell.h;
    const double left = (cx - 2) * x_scale, top = (cy - 2) * y_scale;
    const double right = (cx + cw + 2) * x_scale, bottom = (cy + ch + 2) * y_scale;
    auto to_int = [](double v) { return static_cast<int32_t>(std::clamp(v, -1.0e9, 1.0e9)); };
    Rect out{to_int(std::floor(left)), to_int(std::floor(top)), 0, 0};
    out.w = to_int(std::ceil(right)) - out.x;
    out.h = to_int(std::ceil(bottom)) - out.y;
    if (!clip_rect(scaled, out)) return {};
    // Pixel centres onto pixel centres: output X reads (X + 0.5) / scale - 0.5.
    ScaleAxis h, v;
    h.step = hq_step(x_scale), v.step = hq_step(y_scale);
    h.origin = h.step / 2 - kHqOne / 2;
    v.origin = v.step / 2 - kHqOne / 2;
    h.first = 0, h.last = screen.width - 1;
    v.first = 0, v.last = screen.height - 1;
    return hq_scale(screen, scaled, out, h, v, pool);
}

Rect reduce_half_for_presentation(const Page& screen, Rect cell, Page& scaled) {
    if (screen.bits_per_pixel != 32 || scaled.bits_per_pixel != 32) return {};
    // Scaled pixels whose whole 2 x 2 block lies on the screen page and touches the cell.
    Rect out{cell.x / 2, cell.y / 2, (cell.x + cell.w + 1) / 2 - cell.x / 2, (cell.y + cell.h + 1) / 2 - cell.y / 2};
    if (cell.x < 0 || cell.y < 0) return {};
    if (!clip_rect(std::min(scaled.width, screen.width / 2), std::min(scaled.height, screen.height / 2), out)) return {};
    for (int32_t y = 0; y < out.h; ++y) {
        const uint8_t* a = screen.row(2 * (out.y + y)) + 8 * static_cast<size_t>(out.x);
        const uint8_t* b = screen.row(2 * (out.y + y) + 1) + 8 * static_cast<size_t>(out.x);
        uint8_t* d = scaled.row(out.y + y) + 4 * static_cast<size_t>(out.x);
        for (int32_t x = 0; x < out.w; ++x, a += 8, b += 8, d += 4) {
            for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((a[k] + a[4 + k] + b[k] + b[4 + k]) >> 2);
            d[3] = 0;
        }
    }
    return out;
}

} // namespace tavrin::draw
