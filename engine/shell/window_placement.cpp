/*
 * Pure geometry with no state. compute_placement chooses the picture's size and offset in the
 * client area from the mode: full screen with its fit setting, free size, half size or plain.
 * limit_client_size bounds a requested client size and snaps it to the natural size. The two
 * conversions map points between client and picture coordinates through a placement.
 */
#include "shell/window_placement.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

int32_t scaled_length(int32_t length, double scale) { return static_cast<int32_t>(std::lround(length * scale)); }

// The picture at (x, y) with the given size; the scales follow from the size actually used.
Placement place(const PlacementInput& in, int32_t x, int32_t y, int32_t width, int32_t height) {
    Placement p;
    p.x = x;
    p.y = y;
    // Sizes are raised to at least 1, so the scales are never zero.
    p.width = std::max(width, 1);
    p.height = std::max(height, 1);
    p.sx = static_cast<double>(p.width) / in.picture_width;
    p.sy = static_cast<double>(p.height) / in.picture_height;
    return p;
}

Placement centred(const PlacementInput& in, int32_t width, int32_t height) {
    // Offsets go negative when the size exceeds the area, so the picture is cropped evenly on both
    // sides.
    return place(in, (in.area_width - width) / 2, (in.area_height - height) / 2, width, height);
}

Placement uniform(const PlacementInput& in) {
    // Example: a 640x480 picture in a 1920x1080 area gives s = min(3, 2.25) = 2.25, a size of
    // 1440x1080 and an offset of (240, 0).
    double s = std::min(static_cast<double>(in.area_width) / in.picture_width,
                        static_cast<double>(in.area_height) / in.picture_height);
    return centred(in, scaled_length(in.picture_width, s), scaled_length(in.picture_height, s));
}

Placement full_screen(const PlacementInput& in) {
    const int32_t w = in.picture_width, h = in.picture_height;
    // A display narrower than the picture always gets the uniform fit.
    if (in.area_width < w) return uniform(in);
    switch (in.full_screen_fit) {
    case 1:
        return uniform(in);
    // Example: an 800x600 picture becomes 800x720, centred; a 1024-wide picture is stretched by
    // 1.3 instead.
    case 2:
        return centred(in, w, scaled_length(h, w == 1024 ? 1.3 : 1.2));
    // Cases 3 and 4 fill the full area height: case 3 keeps the picture's width and centres it,
    // case 4 starts at the left edge with 1.05 times the width.
    case 3:
        return place(in, (in.area_width - w) / 2, 0, w, in.area_height);
    case 4:
        return place(in, 0, 0, scaled_length(w, 1.05), in.area_height);
    default:
        return centred(in, w, h);
    }
}

} // namespace

Placement compute_placement(const PlacementInput& in) {
    if (in.picture_width <= 0 || in.picture_height <= 0) return Placement{};
    if (in.full_screen) return full_screen(in);
    if (in.resizable) return uniform(in);
    bool smaller = in.area_width < in.picture_width || in.area_height < in.picture_height;
    // The half-size picture is used only when the client area cannot hold the full picture; a
    // large enough area shows the full size even in half mode.
    if (in.half_size && smaller) {
        Placement p = centred(in, in.picture_width / 2, in.picture_height / 2);
        p.half_size = true;
        return p;
    }
    // Full size: centred in a larger client area, from the top-left corner in a smaller one.
    return place(in, std::max(0, (in.area_width - in.picture_width) / 2),
                 std::max(0, (in.area_height - in.picture_height) / 2), in.picture_width, in.picture_height);
}

void limit_client_size(const SizeLimits& limits, int32_t& width, int32_t& height) {
    width = std::clamp(width, limits.min_width, std::max(limits.min_width, limits.max_width));
    height = std::clamp(height, limits.min_height, std::max(limits.min_height, limits.max_height));
    // Close to the natural size means the player meant the natural size.
    int64_t w = width, h = height, nw = limits.natural_width, nh = limits.natural_height;
    // Example: with a natural size of 640x480, a request of 650x470 passes (65000 lies in
    // 63360..71680 and 47000 in 44160..53760), so 640x480 is returned. 64-bit values keep the
    // products from overflowing.
    if (w * 100 >= nw * 99 && w * 100 <= nw * 112 && h * 100 >= nh * 92 && h * 100 <= nh * 112) {
        width = limits.natural_width;
        height = limits.natural_height;
    }
}

bool client_to_picture(const Placement& p, int32_t picture_width, int32_t picture_height, int32_t x, int32_t y,
                       int32_t& px, int32_t& py) {
    int64_t dx = static_cast<int64_t>(x) - p.x, dy = static_cast<int64_t>(y) - p.y;
    if (p.width <= 0 || p.height <= 0) return false;
    px = static_cast<int32_t>(std::floor(static_cast<double>(dx) * picture_width / p.width));
    py = static_cast<int32_t>(std::floor(static_cast<double>(dy) * picture_height / p.height));
    // Example: with a placement at x 240 and 1440 wide over a 640-wide picture, client x 1679
    // gives floor(1439*640/1440) = 639. px and py are written even for points outside the picture.
    return dx >= 0 && dy >= 0 && dx < p.width && dy < p.height;
}

void picture_to_client(const Placement& p, int32_t px, int32_t py, int32_t& x, int32_t& y) {
    x = p.x + static_cast<int32_t>(std::lround(px * p.sx));
    y = p.y + static_cast<int32_t>(std::lround(py * p.sy));
}

} // namespace tavrin
