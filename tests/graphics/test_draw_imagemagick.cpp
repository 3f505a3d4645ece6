// The alpha-keyed copy judged by ImageMagick: the same pictures composed with "-compose over"
// (the source's opacity = 255 - our transparency) must agree with grp_extcopy within the
// rounding of the two formulas (ours truncates with weights over 256, ImageMagick rounds with
// weights over 255: at most 2 apart).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "graphics/graphics.h"
#include "script/syscall_test_util.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

constexpr int kW = 64, kH = 32;

class DrawAgainstImageMagick : public ::testing::TestWithParam<int> {};

TEST_P(DrawAgainstImageMagick, AlphaKeyedCopyMatchesOverComposition) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const int source_bits = GetParam();
    ScriptHarness h;
    Graphics& g = h.engine->graphics;
    Page& src = *g.create_page(kW, kH, source_bits);
    Page& alpha = *g.create_page(kW, kH, 8);
    src.alpha = alpha.id;
    Page& dst = *g.create_page(kW, kH, 32);

    std::mt19937 rng(source_bits);
    for (size_t i = 0; i < src.byte_size(); ++i) src.pixels()[i] = static_cast<uint8_t>(rng());
    if (source_bits == 8)
        for (int k = 0; k < 256; ++k)
            for (int c = 0; c < 3; ++c) src.palette[4 * k + c] = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < dst.byte_size(); ++i) dst.pixels()[i] = static_cast<uint8_t>(rng());
    // Every transparency value, plus whole rows of the two ends.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            alpha.row(y)[x] = y == 0 ? 0 : y == 1 ? 255 : static_cast<uint8_t>(rng());

    // ImageMagick's inputs: blue, green, red, opacity.
    std::string under, over;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* d = dst.row(y) + 4 * x;
            under += {char(d[0]), char(d[1]), char(d[2]), char(255)};
            const uint8_t* s = source_bits == 32 ? src.row(y) + 4 * x : &src.palette[4 * src.row(y)[x]];
            over += {char(s[0]), char(s[1]), char(s[2]), char(255 - alpha.row(y)[x])};
        }
    h.dir.write("under.raw", under);
    h.dir.write("over.raw", over);
    std::string size = std::to_string(kW) + "x" + std::to_string(kH), composed;
    ASSERT_EQ(run_convert({"-size", size, "-depth", "8", "bgra:" + h.dir.slash() + "under.raw", "-size", size, "-depth",
                           "8", "bgra:" + h.dir.slash() + "over.raw", "-compose", "over", "-composite", "-depth", "8",
                           "bgra:-"},
                          &composed),
              0);
    ASSERT_EQ(composed.size(), size_t(kW) * kH * 4);

    ASSERT_TRUE(run_call(h, "grp_extcopy", {int32_t(src.id), 0, 0, kW, kH, int32_t(dst.id)}));
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                int ours = dst.row(y)[4 * x + c], theirs = uint8_t(composed[(size_t(y) * kW + x) * 4 + c]);
                worst = std::max(worst, std::abs(ours - theirs));
                if (y < 2) {
                    ASSERT_EQ(ours, theirs) << "the ends are exact: " << x << "," << y;
                }
            }
    EXPECT_LE(worst, 2);
    EXPECT_GE(worst, 1);  // the two formulas do differ: the comparison saw blended pixels
    RecordProperty("largest_difference", worst);
}

INSTANTIATE_TEST_SUITE_P(Draw, DrawAgainstImageMagick, ::testing::Values(32, 8),
                         [](const auto& info) { return info.param == 32 ? "FullColourSource" : "PalettedSource"; });

} // namespace
} // namespace tavrin::test
