// ImageMagick as the outside judge of the effects: the high-quality scaler's enlargements against
// its bilinear (triangle) resize, the duotone's greys against its own evaluation of the luminance
// formula, a rotated and scaled copy's coverage against "-distort SRT", and the mosaic's block
// geometry against its count of colours in each block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/draw/effects.h"
#include "graphics/draw/hq_scaler.h"
#include "graphics/png_writer.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

class EffectImageMagick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    }

    PageList pages;
    TempDir dir;

    Page& page(int32_t w, int32_t h, int32_t bpp = 32) { return *pages.create(w, h, bpp); }

    std::string save(const Page& p, const std::string& name) {
        std::string path = dir.slash() + name, error;
        EXPECT_TRUE(write_png_file(p, path, error)) << error;
        return path;
    }
    // ImageMagick's output of `args` as 8-bit RGB bytes.
    std::string rgb(std::vector<std::string> args) {
        args.insert(args.end(), {"-depth", "8", "rgb:-"});
        std::string out;
        EXPECT_EQ(run_convert(args, &out), 0);
        return out;
    }
    // Largest difference between a 32-bit page's colour bytes and RGB bytes.
    static int worst(const Page& p, const std::string& im) {
        EXPECT_EQ(im.size(), size_t(p.width) * p.height * 3);
        if (im.size() != size_t(p.width) * p.height * 3) return 999;
        int w = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    int ours = p.row(y)[4 * x + 2 - k];
                    int theirs = static_cast<uint8_t>(im[(size_t(y) * p.width + x) * 3 + k]);
                    w = std::max(w, std::abs(ours - theirs));
                }
        return w;
    }
    // A smooth picture with some sharp edges: gradients plus a few hard-edged squares.
    static void picture(Page& p) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint8_t* q = p.row(y) + 4 * x;
                q[0] = static_cast<uint8_t>(x * 255 / p.width);
                q[1] = static_cast<uint8_t>(y * 255 / p.height);
                q[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 230 : 20);
                q[3] = 0;
            }
    }
};

TEST_F(EffectImageMagick, EnlargementsMatchTheTriangleFilter) {
    Page& src = page(64, 48);
    picture(src);
    const std::string in = save(src, "in.png");
    for (double s : {2.0, 1.5}) {
        SCOPED_TRACE(s);
        Page& out = page(static_cast<int>(64 * s), static_cast<int>(48 * s));
        draw::scale_for_presentation(src, {0, 0, 64, 48}, out, s, s, nullptr);
        std::string percent = std::to_string(static_cast<int>(s * 100)) + "%";
        // Our weights are 14-bit across and 8-bit down with truncation; ImageMagick rounds: within
        // one step (measured: exactly one at worst).
        EXPECT_LE(worst(out, rgb({in, "-filter", "Triangle", "-resize", percent})), 1);
    }
}

TEST_F(EffectImageMagick, SepiaGreysFollowTheLuminanceFormula) {
    Page& src = page(64, 48);
    picture(src);
    for (int i = 0; i < 64; ++i) src.row(47)[4 * i] = src.row(47)[4 * i + 1] = src.row(47)[4 * i + 2] = static_cast<uint8_t>(4 * i);
    const std::string in = save(src, "in.png");
    draw::sepia(src, {0, 0, 64, 48}, 0x000000, 0xFFFFFF, std::nullopt);
    // Y = 2R + 4G + B in bytes, grey = (Y + 1) * 255 div 2048.
    const std::string fx = "floor((round((2*r+4*g+b)*255)+1)*255/2048)/255";
    EXPECT_EQ(worst(src, rgb({in, "-fx", fx})), 0);
}

TEST_F(EffectImageMagick, RotatedScaledCoverageMatchesDistortSrt) {
    // A white 40 x 24 rectangle, rotated 30 degrees clockwise and scaled 1.5 about the centre of
    // a black 100 x 100 page.
    Page& white = page(40, 24);
    std::memset(white.pixels(), 255, white.byte_size());
    Page& ours = page(100, 100);
    draw::modify_copy(white, nullptr, {0, 0, 40, 24}, ours, nullptr, {0, 0, 100, 100}, 30.0, 1.5, 1.5);
    const std::string im = rgb({"-size", "100x100", "xc:black", "+antialias", "-fill", "white", "-draw", "rectangle 30,38 69,61",
                                "-virtual-pixel", "black", "-interpolate", "Nearest", "-filter", "point", "-distort",
                                "SRT", "50,50 1.5 30"});
    ASSERT_EQ(im.size(), 100u * 100 * 3);
    int ours_covered = 0, theirs_covered = 0, differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            bool a = ours.row(y)[4 * x] > 127, b = static_cast<uint8_t>(im[(size_t(y) * 100 + x) * 3]) > 127;
            ours_covered += a, theirs_covered += b, differ += a != b;
        }
    // 60 x 36 = 2160 pixels covered, give or take the edges. Both sample at pixel centres, so the
    // coverage agrees (measured: not one pixel differs); a few edge pixels may go either way.
    EXPECT_NEAR(ours_covered, 2160, 40);
    EXPECT_NEAR(theirs_covered, 2160, 40);
    EXPECT_LE(differ, 8) << "ours " << ours_covered << " theirs " << theirs_covered;
}

TEST_F(EffectImageMagick, MosaicBlocksAreSingleColoursOnTheCentredGrid) {
    Page& src = page(30, 21);
    picture(src);
    Page& out = page(30, 21);
    uint32_t state = 5;
    draw::mosaic(src, {0, 0, 30, 21}, out, 0, 0, 8, [&state] {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    });
    const std::string path = save(out, "mosaic.png");
    // 30 = 3 * 8 + 6: columns [0,3) [3,11) [11,19) [19,27) [27,30); 21 = 2 * 8 + 5: rows [0,2)
    // [2,10) [10,18) [18,21).
    const int xs[] = {0, 3, 11, 19, 27, 30}, ys[] = {0, 2, 10, 18, 21};
    auto colours = [&](int x, int y, int w, int h) {
        std::string out_text;
        std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
        EXPECT_EQ(run_convert({path, "-crop", geometry, "+repage", "-format", "%k", "info:"}, &out_text), 0);
        return std::atoi(out_text.c_str());
    };
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 5; ++bx) {
            SCOPED_TRACE(std::to_string(bx) + "," + std::to_string(by));
            EXPECT_EQ(colours(xs[bx], ys[by], xs[bx + 1] - xs[bx], ys[by + 1] - ys[by]), 1);
        }
    // A block widened by one pixel either way reaches into its neighbours.
    EXPECT_GT(colours(10, 9, 10, 10), 1);
}

} // namespace
} // namespace tavrin::test
