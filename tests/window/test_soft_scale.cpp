// The software presentation's scalers: the 2:1 reduction's arithmetic and the nearest scaling's
// strip partition (each strip of the screen page rescales exactly its own part of the page).
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/soft_scale.h"

namespace tavrin {
namespace {

TEST(SoftScale, HalfReductionAveragesEachTwoByTwoBlock) {
    constexpr int w = 6, h = 4;
    std::vector<uint8_t> src(w * h * 4), dst((w / 2) * (h / 2) * 4, 0xEE);
    for (int i = 0; i < w * h; ++i) {
        src[i * 4 + 0] = static_cast<uint8_t>(i * 7);       // blue
        src[i * 4 + 1] = static_cast<uint8_t>(255 - i * 5); // green
        src[i * 4 + 2] = static_cast<uint8_t>(i * 11 + 3);  // red
        src[i * 4 + 3] = 0x55;
    }
    PixelRect written = reduce_half({src.data(), w, h, w * 4}, {dst.data(), w / 2, h / 2, (w / 2) * 4}, {0, 0, w, h});
    EXPECT_EQ(written.width, 3);
    EXPECT_EQ(written.height, 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int sx, int sy) { return src[(sy * w + sx) * 4 + c]; };
                int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                EXPECT_EQ(dst[(y * (w / 2) + x) * 4 + c], sum >> 2) << x << "," << y << " byte " << c;
            }
    // A strip that starts at an odd column still writes the pixel it shares with its neighbour.
    PixelRect odd = reduce_half({src.data(), w, h, w * 4}, {dst.data(), w / 2, h / 2, (w / 2) * 4}, {3, 1, 2, 1});
    EXPECT_EQ(odd.x, 1);
    EXPECT_EQ(odd.y, 0);
    EXPECT_EQ(odd.width, 2);
    EXPECT_EQ(odd.height, 1);
}

struct Ratio {
    int source, dest;
};
constexpr Ratio kRatios[] = {{640, 1067}, {640, 1280}, {480, 800}, {800, 533}, {1024, 1024}, {641, 1999}, {16, 3}};

TEST(SoftScale, NearestStripsPartitionTheScaledPage) {
    for (const Ratio& r : kRatios) {
        SCOPED_TRACE(std::to_string(r.source) + " -> " + std::to_string(r.dest));
        // The 16 column strips of the screen page, as the presentation flags cut it.
        int covered_until = 0;
        for (int i = 0; i < 16; ++i) {
            int x0 = i * r.source / 16, x1 = (i + 1) * r.source / 16;
            PixelRect t = nearest_target({x0, 0, x1 - x0, 1}, r.source, 1, r.dest, 1);
            if (x1 == x0) continue;
            EXPECT_EQ(t.x, covered_until) << "strip " << i;
            covered_until = t.x + t.width;
        }
        EXPECT_EQ(covered_until, r.dest);
    }
}

TEST(SoftScale, NearestScalingPicksTheCentreSample) {
    // A row 0..7 doubled and tripled; every destination pixel is its source pixel's value.
    std::vector<uint8_t> src(8 * 4);
    for (int i = 0; i < 8; ++i) src[i * 4] = static_cast<uint8_t>(i);
    for (int factor : {2, 3}) {
        std::vector<uint8_t> dst(8 * factor * 4, 0xEE);
        scale_nearest({src.data(), 8, 1, 32}, {dst.data(), 8 * factor, 1, 8 * factor * 4}, {0, 0, 8 * factor, 1});
        for (int d = 0; d < 8 * factor; ++d) EXPECT_EQ(dst[d * 4], d / factor) << "factor " << factor << " pixel " << d;
    }
}

} // namespace
} // namespace tavrin
