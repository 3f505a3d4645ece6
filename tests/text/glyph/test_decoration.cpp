// Decoration passes and the extra size of the drawn rectangle, per type, for a height of 36
// (e = 2, f = 4).
#include <gtest/gtest.h>

#include <vector>

#include "text/glyph/decoration.h"

namespace tavrin::glyph {
namespace {

constexpr uint32_t kColour = 0x102030;

// Expected passes for an outline at e = 2: the eight combinations of -2, 0 and 2 in the first two
// fields, leaving out 0, 0. All eight use the one colour d, in the order decoration_passes must
// produce them.
std::vector<Pass> outline(uint32_t d) {
    return {{-2, -2, d}, {2, -2, d}, {-2, 2, d}, {2, 2, d}, {-2, 0, d}, {2, 0, d}, {0, -2, d}, {0, 2, d}};
}

// Appends b to a copy of a, because the order of the expected list is checked: types 2 and 8 put
// the outline before their two extra passes, and types 3 to 5 put it after.
std::vector<Pass> join(std::vector<Pass> a, const std::vector<Pass>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GlyphDecoration, PassesAndExtraSizePerType) {
    struct Case {
        uint32_t type;
        bool shadow, fuchidori;
        std::vector<Pass> passes;
        int32_t extra_along, extra_across;
    };
    // The type sits in bits 24 and up and the colour in the low 24 bits, so d(2) is 0x02102030.
    auto d = [](uint32_t type) { return type << 24 | kColour; };
    // Across these cases the extra size is f + 1 along and e across for types 0 and 1. It is 2f +
    // 1 and 2e for types 2 to 8, and nothing for 9 and 127. The shadow and fuchidori flags change
    // the passes but never the extra size.
    const Case kCases[] = {
        {0, true, true, {{4, 2, d(0)}}, 5, 2},
        {1, true, true, outline(d(1)), 5, 2},
        {2, true, true, join(outline(d(2)), {{4, 4, d(2)}, {4, 2, d(2)}}), 9, 4},
        {3, true, true, join({{4, 4, d(3) | 0x808080}, {4, 2, d(3) | 0x808080}}, outline(d(3))), 9, 4},
        {4, true, true, join({{4, 4, d(4) | 0x505050}, {4, 4, d(4) | 0x505050}}, outline(d(4))), 9, 4},
        {4, false, true, outline(d(4)), 9, 4},
        {4, true, false, {{4, 4, d(4) | 0x505050}, {4, 4, d(4) | 0x505050}}, 9, 4},
        {4, false, false, {}, 9, 4},
        {5, true, true, join({{5, 4, d(5) | 0x505050}, {5, 4, d(5) | 0x505050}}, outline(d(5))), 9, 4},
        {6, true, false, {{4, 4, kColour}, {4, 4, kColour}}, 9, 4},
        {7, true, false, {{4, 4, kColour}, {4, 4, kColour}}, 9, 4},
        {8, true, true, join(outline(d(8)), {{4, 4, d(8)}, {4, 2, d(8)}}), 9, 4},
        {9, true, true, {}, 0, 0},
        {127, true, true, {}, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " shadow " << c.shadow << " fuchidori " << c.fuchidori);
        Decoration dec = decoration_passes(static_cast<int32_t>(d(c.type)), 36, c.shadow, c.fuchidori);
        EXPECT_EQ(dec.passes, c.passes);
        EXPECT_EQ(dec.extra_along, c.extra_along);
        EXPECT_EQ(dec.extra_across, c.extra_across);
    }
}

TEST(GlyphDecoration, NoDecorationAndSmallHeights) {
    // -1 is type 127: nothing drawn, nothing added.
    Decoration none = decoration_passes(-1, 20, true, true);
    EXPECT_TRUE(none.passes.empty());
    EXPECT_EQ(none.extra_along + none.extra_across, 0);
    // e and f are at least 1 however small the text.
    Decoration tiny = decoration_passes(0, 5, true, true);
    ASSERT_EQ(tiny.passes.size(), 1u);
    EXPECT_EQ(tiny.passes[0], (Pass{1, 1, 0}));
    EXPECT_EQ(tiny.extra_along, 2);
    EXPECT_EQ(tiny.extra_across, 1);
}

} // namespace
} // namespace tavrin::glyph
