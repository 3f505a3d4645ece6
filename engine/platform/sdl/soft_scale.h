// The software presentation's scaling: strips of the screen page rescaled into the scaled page
// that is then copied to the window 1:1. Both pages are 32-bit (blue, green, red, unused). No
// SDL here, so the arithmetic is testable on its own.
#pragma once
#include <cstdint>

namespace tavrin {

struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

struct PixelBuffer {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0;
};

struct ConstPixelBuffer {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0;
};

// The part of the scaled page that a source rectangle decides, for the nearest scaling used by
// scale_nearest: destination pixel d takes source pixel ((2d + 1) * source) / (2 * dest), so the
// strips of the source cut the destination into exact strips.
PixelRect nearest_target(PixelRect source_rect, int32_t source_width, int32_t source_height, int32_t dest_width,
                         int32_t dest_height);

// Fills `target` (a rectangle of dest, as nearest_target gives it) by nearest sampling of source.
void scale_nearest(ConstPixelBuffer source, PixelBuffer dest, PixelRect target);

// The half-size window mode's 2:1 reduction of a source rectangle: each destination pixel's three
// colour bytes are the sums of its 2 x 2 source block's bytes, shifted right by 2. Returns the
// destination rectangle written.
PixelRect reduce_half(ConstPixelBuffer source, PixelBuffer dest, PixelRect source_rect);

} // namespace tavrin
