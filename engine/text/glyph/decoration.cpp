/*
 * Turns a packed decoration value and a character height into the offset copies painted under a
 * line and the extra room they need. The step sizes e and f grow with height. The type in bits
 * 24-30 chooses which shadow and outline passes are pushed, in painting order.
 */
#include "text/glyph/decoration.h"

#include <algorithm>
#include <utility>

namespace tavrin::glyph {

Decoration decoration_passes(int32_t decoration, int32_t height, bool font_shadow, bool fuchidori) {
    Decoration out;
    // The steps never fall below 1: height 36 gives e = 2, f = 4, and height 8 gives e = 1, f = 1.
    const int32_t e = std::max(1, height / 18), f = std::max(1, height / 9);
    const uint32_t d = static_cast<uint32_t>(decoration);
    // Bit 31 is masked out of the type, so -1 has type 127 and draws nothing. Each pass stores the
    // full value d.
    const uint32_t type = (d >> 24) & 0x7F, colour = d & 0xFFFFFF;
    auto outline = [&] {
        // Eight passes at distance e around the line: four diagonals and four sides.
        for (auto [a, b] : {std::pair{-e, -e}, {e, -e}, {-e, e}, {e, e}, {-e, 0}, {e, 0}, {0, -e}, {0, e}})
            out.passes.push_back({a, b, d});
    };
    // These defaults stay for types 2, 3 and 4-8. Height 36 gives 9 along and 4 across.
    out.extra_along = 2 * f + 1;
    out.extra_across = 2 * e;
    switch (type) {
    case 0: // a shadow
        out.passes.push_back({f, e, d});
        out.extra_along = f + 1;
        out.extra_across = e;
        break;
    case 1: // an outline
        outline();
        out.extra_along = f + 1;
        out.extra_across = e;
        break;
    case 3: // a soft double shadow under an outline
        // The OR sets bit 7 of each of the three colour bytes.
        out.passes.push_back({2 * e, 2 * e, d | 0x808080});
        out.passes.push_back({2 * e, e, d | 0x808080});
        outline();
        break;
    case 4: // the player's choice: shadow and outline
    case 5:
    case 6:
    case 7: {
        const int32_t shadow_along = type == 5 ? 2 * e + 1 : 2 * e;
        // Types 6 and 7 use only the colour bits; 4 and 5 OR 0x505050 into the whole value. Each
        // shadow is pushed twice at the same offset.
        const uint32_t shadow_colour = type >= 6 ? colour : d | 0x505050;
        if (font_shadow) {
            out.passes.push_back({shadow_along, 2 * e, shadow_colour});
            out.passes.push_back({shadow_along, 2 * e, shadow_colour});
        }
        if (fuchidori) outline();
        break;
    }
    case 2:
    case 8: // an outline with a double shadow
        outline();
        out.passes.push_back({2 * e, 2 * e, d});
        out.passes.push_back({2 * e, e, d});
        break;
    default: // 9 to 127: none
        // Types 9 to 127 add no passes and no extra room.
        out.extra_along = out.extra_across = 0;
        break;
    }
    return out;
}

} // namespace tavrin::glyph
