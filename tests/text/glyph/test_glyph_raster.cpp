// The pixel kernels of text drawing against hand-computed values.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "text/glyph/glyph_raster.h"

namespace tavrin::glyph {
namespace {

// One 4 x 4 block of samples, ink (0) where the mask has a 1; everything else 255.
std::vector<uint8_t> block(std::array<const char*, 4> rows) {
    std::vector<uint8_t> s;
    for (const char* r : rows)
        for (int i = 0; i < 4; ++i) s.push_back(r[i] == '1' ? 0 : 255);
    return s;
}

TEST(GlyphRaster, ReductionWeighsInnerSamplesTwice) {
    struct Case {
        std::array<const char*, 4> rows;
        int expected;
    };
    // Sum of weights 20: inner samples 2, outer 1; paper 255.
    constexpr Case kCases[] = {
        {{"0000", "0000", "0000", "0000"}, 255},
        {{"1111", "1111", "1111", "1111"}, 0},
        {{"0000", "0110", "0110", "0000"}, 12 * 255 / 20},    // inner ink: 153
        {{"1111", "1001", "1001", "1111"}, 8 * 255 / 20},     // outer ink: 102
        {{"1000", "0000", "0000", "0000"}, 19 * 255 / 20},    // one corner: 242
        {{"0000", "0100", "0000", "0000"}, 18 * 255 / 20},    // one inner: 229
        {{"1100", "1100", "0000", "0000"}, 15 * 255 / 20},    // three outer + one inner: 191
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.rows[0]) + "/" + c.rows[1] + "/" + c.rows[2] + "/" + c.rows[3]);
        std::vector<uint8_t> s = block(c.rows);
        uint8_t out = 0;
        reduce_4x4(s.data(), 4, 0, 1, 1, &out, 1);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(GlyphRaster, ReductionStartsAtTheCellColumnAndStepsByFour) {
    // 2 rows x 3 pixels of samples from column 2 of a 16-wide buffer; pixel (1, 1) is all ink.
    std::vector<uint8_t> s(16 * 8, 255);
    for (int y = 4; y < 8; ++y)
        for (int x = 6; x < 10; ++x) s[y * 16 + x] = 0;
    std::array<uint8_t, 6> out{};
    reduce_4x4(s.data(), 16, 2, 3, 2, out.data(), 3);
    EXPECT_EQ(out, (std::array<uint8_t, 6>{255, 255, 255, 255, 0, 255}));
}

TEST(GlyphRaster, BoldTakesTheMinimumToTheRightAndBelow) {
    // 4 x 3 with one ink pixel at (2, 1): it spreads up and to the left; the last row and
    // column stay as they are.
    std::vector<uint8_t> p = {255, 255, 255, 255,
                              255, 255, 0,   255,
                              255, 255, 255, 9};
    embolden(p.data(), 4, 4, 3);
    EXPECT_EQ(p, (std::vector<uint8_t>{255, 0, 0, 255,
                                       255, 0, 0, 255,
                                       255, 255, 255, 9}));
}

TEST(GlyphRaster, VerticalCellsTurnAQuarterClockwise) {
    // A cell 3 along x 2 across: row 0 = a b c, row 1 = d e f. Turned: 2 wide, 3 tall.
    const uint8_t in[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    uint8_t out[6] = {};
    turn_clockwise(in, 3, 2, out);
    EXPECT_EQ(std::string(out, out + 6), "daebfc"); // rows: d a / e b / f c
}

TEST(GlyphRaster, CoverageCopyBlendsTowardsTheColour) {
    struct Case {
        uint8_t coverage, old_byte, colour_byte, expected;
    };
    constexpr Case kCases[] = {
        {255, 77, 200, 77},  {254, 77, 200, 77},                       // no ink: untouched
        {1, 77, 200, 200},   {0, 77, 200, 200},                        // full ink: the colour
        {127, 0, 255, (128 * 0 + 129 * 255) >> 8},                      // 128
        {127, 200, 100, (128 * 200 + 129 * 100) >> 8},                  // 150
        {2, 255, 0, (3 * 255) >> 8},                                    // 2
        {253, 10, 250, (254 * 10 + 3 * 250) >> 8},                      // 12
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "coverage " << int(c.coverage) << " old " << int(c.old_byte));
        // 32-bit: all three colour bytes alike; the fourth byte is never touched.
        const uint32_t colour = c.colour_byte * 0x010101u;
        uint8_t px32[4] = {c.old_byte, c.old_byte, c.old_byte, 99};
        coverage_row(&c.coverage, px32, 1, 4, colour);
        EXPECT_EQ(px32[0], c.expected);
        EXPECT_EQ(px32[1], c.expected);
        EXPECT_EQ(px32[2], c.expected);
        EXPECT_EQ(px32[3], 99);
        uint8_t px24[3] = {c.old_byte, c.old_byte, c.old_byte};
        coverage_row(&c.coverage, px24, 1, 3, colour);
        EXPECT_EQ(px24[2], c.expected);
    }
}

TEST(GlyphRaster, CoverageCopyPutsRedInTheThirdByte) {
    // Colour values hold red in bits 0-7; pixels are blue, green, red.
    const uint8_t full[2] = {0, 0};
    uint8_t px[6] = {};
    coverage_row(full, px, 2, 3, 0x123456);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x12, 0x34, 0x56}));
}

} // namespace
} // namespace tavrin::glyph
