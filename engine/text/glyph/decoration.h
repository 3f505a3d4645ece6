// The decoration passes painted under a line of text: shadows and outlines, each a copy of the
// line's coverage at an offset in a colour, and how much they enlarge the drawn rectangle.
// Offsets are along the line and across it (x and y in horizontal writing).
#pragma once
#include <cstdint>
#include <vector>

namespace tavrin::glyph {

struct Pass {
    int32_t along = 0, across = 0;
    uint32_t colour = 0; // only bits 0-23 are painted
    friend bool operator==(const Pass&, const Pass&) = default;
};

struct Decoration {
    std::vector<Pass> passes; // in painting order
    int32_t extra_along = 0, extra_across = 0;
};

// `decoration`: bits 0-23 colour, bits 24-30 type. `height` is the style's character height;
// `font_shadow` and `fuchidori` are the player's settings of those names (used by types 4-7).
Decoration decoration_passes(int32_t decoration, int32_t height, bool font_shadow, bool fuchidori);

} // namespace tavrin::glyph
