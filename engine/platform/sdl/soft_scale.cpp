/*
 * Rescales the 32-bit screen page for software presentation: nearest_target maps a changed source
 * rectangle to the destination rectangle it decides, scale_nearest fills that rectangle by nearest
 * sampling, and reduce_half averages 2 x 2 blocks for the half-size mode. first_target and
 * source_of share one mapping, destination pixel d samples source pixel ((2d + 1) * source) / (2 *
 * dest), so a destination rectangle from nearest_target reads only source pixels inside its source
 * rectangle. Every pixel is four bytes, and rows are addressed through each buffer's own stride.
 */
#include "platform/sdl/soft_scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrin {

namespace {

// The first destination pixel whose source pixel ((2d + 1) * s) / (2 * n) is at least x.
int32_t first_target(int32_t x, int32_t source, int32_t dest) {
    // Solving ((2d + 1) * source) / (2 * dest) >= x under floor division gives d >= (2 * x * dest
    // - source) / (2 * source), rounded up here, with 64-bit math so the product cannot overflow.
    // Example: source 640, dest 1280, x 40 gives (102400 - 640) / 1280 = 79.5, so d = 80. The
    // result is clamped to [0, dest].
    int64_t num = 2 * static_cast<int64_t>(x) * dest - source;
    int64_t den = 2 * static_cast<int64_t>(source);
    int64_t d = num <= 0 ? 0 : (num + den - 1) / den;
    return static_cast<int32_t>(std::min<int64_t>(d, dest));
}

int32_t source_of(int32_t d, int32_t source, int32_t dest) {
    // The centre of destination pixel d mapped back to the source. For d below dest the result
    // stays below source, e.g. d 1279 of 1280 from 640 gives 2559 * 640 / 2560 = 639.
    return static_cast<int32_t>(((2 * static_cast<int64_t>(d) + 1) * source) / (2 * static_cast<int64_t>(dest)));
}

} // namespace

PixelRect nearest_target(PixelRect r, int32_t source_width, int32_t source_height, int32_t dest_width,
                         int32_t dest_height) {
    if (r.empty() || source_width <= 0 || source_height <= 0) return {};
    // Both edges are clamped to the source before mapping. A strip [40, 80) of a 640-wide page
    // scaled to 1280 becomes destination columns [80, 160).
    int32_t x0 = first_target(std::max(r.x, 0), source_width, dest_width);
    int32_t x1 = first_target(std::min(r.x + r.width, source_width), source_width, dest_width);
    int32_t y0 = first_target(std::max(r.y, 0), source_height, dest_height);
    int32_t y1 = first_target(std::min(r.y + r.height, source_height), source_height, dest_height);
    return {x0, y0, x1 - x0, y1 - y0};
}

void scale_nearest(ConstPixelBuffer source, PixelBuffer dest, PixelRect t) {
    if (t.empty() || source.width <= 0 || source.height <= 0) return;
    // dest.width and dest.height are also the scale's denominator, so dest must be the whole
    // scaled picture and not just a part of it.
    int32_t x_end = std::min(t.x + t.width, dest.width), y_end = std::min(t.y + t.height, dest.height);
    int32_t x_begin = std::max(t.x, 0), y_begin = std::max(t.y, 0);
    if (x_begin >= x_end || y_begin >= y_end) return;
    // Column lookups once per call; rows that sample the same source row are copied.
    std::vector<int32_t> columns(static_cast<size_t>(x_end - x_begin));
    for (int32_t x = x_begin; x < x_end; ++x) columns[x - x_begin] = source_of(x, source.width, dest.width);
    int32_t previous_row = -1;
    const uint32_t* previous_out = nullptr;
    for (int32_t y = y_begin; y < y_end; ++y) {
        int32_t sy = source_of(y, source.height, dest.height);
        uint32_t* out = reinterpret_cast<uint32_t*>(dest.pixels + static_cast<size_t>(y) * dest.stride) + x_begin;
        // In an enlargement, consecutive destination rows often sample the same source row. Such a
        // row copies the row just written instead of sampling again. previous_out points into dest
        // at a row already filled in this call.
        if (sy == previous_row) {
            std::memcpy(out, previous_out, columns.size() * 4);
        } else {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(source.pixels + static_cast<size_t>(sy) * source.stride);
            for (size_t i = 0; i < columns.size(); ++i) out[i] = in[columns[i]];
        }
        previous_row = sy;
        previous_out = out;
    }
}

PixelRect reduce_half(ConstPixelBuffer source, PixelBuffer dest, PixelRect r) {
    // A destination pixel covers source columns 2d and 2d + 1: a strip edge at an odd column
    // shares its pixel with the neighbour, which is then simply computed twice.
    int32_t x0 = std::max(r.x, 0) / 2, y0 = std::max(r.y, 0) / 2;
    // Rounded up so a rectangle ending at an odd column still covers its last pixel. source.width
    // / 2 drops an odd final source column. Example: r.x 3, width 4 gives destination columns [1,
    // 4), which read source columns 2..7.
    int32_t x1 = std::min({(r.x + r.width + 1) / 2, source.width / 2, dest.width});
    int32_t y1 = std::min({(r.y + r.height + 1) / 2, source.height / 2, dest.height});
    if (r.empty() || x0 >= x1 || y0 >= y1) return {};
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* top = source.pixels + static_cast<size_t>(2 * y) * source.stride;
        const uint8_t* bottom = top + source.stride;
        uint8_t* out = dest.pixels + static_cast<size_t>(y) * dest.stride;
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t* a = top + 8 * x;
            const uint8_t* b = bottom + 8 * x;
            uint8_t* o = out + 4 * x;
            // Each channel sums four bytes, at most 1020, and shifts right by 2, which is a
            // truncated average. Byte 3 is zeroed rather than averaged.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
            o[3] = 0;
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace tavrin
