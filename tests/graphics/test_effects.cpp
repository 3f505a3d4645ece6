// The effect operations on pages, below the system calls: the three paths of the rotate-and-scale
// copy, the high-quality scaler (hand-computed values, threads, the presentation path), the
// stretched copy, mosaic, toning, the overlay tint, alpha tables and the outline copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "graphics/draw/effects.h"
#include "graphics/draw/hq_scaler.h"
#include "graphics/draw/page_ops.h"
#include "graphics/draw/worker_pool.h"

namespace tavrin::draw {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture whose pages all come from one PageList; page() dereferences the pointer create returns,
// so tests hold plain references, and the static helpers read and write whole pixels through
// bytes_per_pixel, so one set of checks serves 8-bit and 32-bit pages.
class Effects : public ::testing::Test {
protected:
    PageList pages;

    // bpp 32 gives four bytes a pixel; 8 gives one, used here both for paletted pictures and for
    // alpha pages.
    Page& page(int32_t w, int32_t h, int32_t bpp = 32) { return *pages.create(w, h, bpp); }
    // Address of pixel (x, y): the row start plus x whole pixels, with no bounds check, so callers
    // keep x and y on the page.
    static uint8_t* px(Page& p, int x, int y) { return p.row(y) + x * p.bytes_per_pixel(); }
    // Copies one pixel's bytes (four or one) so a whole pixel compares in a single EXPECT_EQ.
    static Bytes get(Page& p, int x, int y) {
        uint8_t* q = px(p, x, y);
        return Bytes(q, q + p.bytes_per_pixel());
    }
    // Writes v.size() bytes, so v must hold exactly the page's bytes per pixel or it spills into
    // the next pixel.
    static void set(Page& p, int x, int y, Bytes v) { std::memcpy(px(p, x, y), v.data(), v.size()); }
    // The page's bytes end to end, for comparing two pages of equal size byte for byte.
    static Bytes all(const Page& p) { return Bytes(p.pixels(), p.pixels() + p.byte_size()); }
    // Repeatable pseudo-random bytes: a multiplicative hash of the byte index, offset by the seed
    // before the shift, so different seeds give different pictures and the same seed always gives
    // the same one.
    static void noise(Page& p, uint32_t seed) {
        for (size_t i = 0; i < p.byte_size(); ++i) p.pixels()[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    }
    static void fill(Page& p, uint8_t v) { std::memset(p.pixels(), v, p.byte_size()); }
};

// --- Rotate-and-scale copy: unrotated at scale 1 ---------------------------------------------------

TEST_F(Effects, WholeTurnsAtScaleOneAreACentredPlainCopyWithTheAlphaRules) {
    // 360.0004 is not an exact whole turn, yet the test expects the same plain copy as 0, 720 and
    // -360, so an angle this close to a whole turn counts as unrotated.
    for (double angle : {0.0, 720.0, -360.0, 360.0004}) {
        SCOPED_TRACE(angle);
        Page& src = page(7, 5);
        noise(src, 3);
        Page& src_alpha = page(7, 5, 8);
        noise(src_alpha, 9);
        Page& want = page(12, 10);
        Page& got = page(12, 10);
        // want and got start from the same noise, so only pixels the copy writes can make them
        // differ.
        noise(want, 1), noise(got, 1);
        Page& got_alpha = page(12, 10, 8);
        // 200 marks untouched alpha bytes; the checks below expect it everywhere outside the
        // written rectangle.
        fill(got_alpha, 200);
        // Centred: (2 + (8 - 5 + 1) div 2, 2 + (6 - 3 + 1) div 2) = (4, 4).
        plain_copy(src, {1, 1, 5, 3}, want, 4, 4);
        Rect done = modify_copy(src, &src_alpha, {1, 1, 5, 3}, got, &got_alpha, {2, 2, 8, 6}, angle, 1.0, 1.0);
        EXPECT_EQ(done, (Rect{4, 4, 5, 3}));
        EXPECT_EQ(all(got), all(want));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                bool inside = x >= 4 && x < 9 && y >= 4 && y < 7;
                // Destination (4, 4) shows source (1, 1), so the source alpha byte for (x, y) sits
                // at (x - 3, y - 3).
                EXPECT_EQ(*px(got_alpha, x, y), inside ? *px(src_alpha, x - 3, y - 3) : 200) << x << "," << y;
            }
        // Without a source alpha page the written area becomes opaque.
        fill(got_alpha, 200);
        modify_copy(src, nullptr, {1, 1, 5, 3}, got, &got_alpha, {2, 2, 8, 6}, angle, 1.0, 1.0);
        // (4, 4) is the written corner and (3, 4) its left neighbour, which must keep 200.
        EXPECT_EQ(*px(got_alpha, 4, 4), 0);
        EXPECT_EQ(*px(got_alpha, 3, 4), 200);
    }
}

// Scales of 0.002 or less in size, zero, NaN and infinity must return an empty rectangle and write
// nothing; dst is never filled, so the all-zero check relies on new pages starting at zero bytes.
TEST_F(Effects, TinyOrMeaninglessScalesAndThirtyTwoToEightDrawNothing) {
    Page& src = page(4, 4);
    noise(src, 5);
    Page& dst = page(4, 4);
    Page& dst8 = page(4, 4, 8);
    const double nan = std::nan("");
    struct Case {
        double angle, xs, ys;
    } const cases[] = {{0, 0.001, 1}, {0, 1, -0.002}, {30, 0.002, 1}, {0, 0, 0}, {nan, 1, 1}, {0, nan, 1}, {0, 1, std::numeric_limits<double>::infinity()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xs);
        EXPECT_TRUE(modify_copy(src, nullptr, {0, 0, 4, 4}, dst, nullptr, {0, 0, 4, 4}, c.angle, c.xs, c.ys).empty());
        EXPECT_EQ(all(dst), Bytes(all(dst).size(), 0));
    }
    // A 32-bit source is refused on an 8-bit destination both on the unrotated path and the
    // rotated one.
    EXPECT_TRUE(modify_copy(src, nullptr, {0, 0, 4, 4}, dst8, nullptr, {0, 0, 4, 4}, 0, 1, 1).empty());
    EXPECT_TRUE(modify_copy(src, nullptr, {0, 0, 4, 4}, dst8, nullptr, {0, 0, 4, 4}, 45, 1, 1).empty());
    EXPECT_EQ(all(dst8), Bytes(all(dst8).size(), 0));
}

// --- Rotate-and-scale copy: inverse mapping ---------------------------------------------------------

// Mirrors and half and quarter turns map pixel centres onto pixel centres: exact for even and odd
// sizes, every pixel written once.
TEST_F(Effects, MirrorsAndRightAnglesAreExact) {
    // sx and sy give, for destination (x, y) on a page of w x h, the source pixel the test expects
    // there.
    struct Case {
        const char* what;
        int w, h;
        double angle, xs, ys;
        int (*sx)(int x, int y, int w, int h);
        int (*sy)(int x, int y, int w, int h);
    } const cases[] = {
        {"mirror x, even", 6, 4, 0, -1, 1, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int) { return y; }},
        {"mirror x, odd", 5, 3, 0, -1, 1, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int) { return y; }},
        {"mirror y", 6, 5, 360, 1, -1, [](int x, int, int, int) { return x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        {"half turn", 6, 4, 180, 1, 1, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        {"half turn as two mirrors", 5, 4, 0, -1, -1, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        // Clockwise on the screen: the top row becomes the right column.
        {"quarter turn", 4, 4, 90, 1, 1, [](int, int y, int, int) { return y; }, [](int x, int, int w, int) { return w - 1 - x; }},
        {"three quarters", 5, 5, -90, 1, 1, [](int, int y, int, int h) { return h - 1 - y; }, [](int x, int, int, int) { return x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page& src = page(c.w, c.h);
        noise(src, 11);
        Page& dst = page(c.w, c.h);
        Page& alpha = page(c.w, c.h, 8);
        // 99 exposes unwritten pixels: with no source alpha every written alpha byte becomes 0, so
        // every pixel must read 0.
        fill(alpha, 99);
        Rect done = modify_copy(src, nullptr, {0, 0, c.w, c.h}, dst, &alpha, {0, 0, c.w, c.h}, c.angle, c.xs, c.ys);
        EXPECT_EQ(done, (Rect{0, 0, c.w, c.h}));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                ASSERT_EQ(get(dst, x, y), get(src, c.sx(x, y, c.w, c.h), c.sy(x, y, c.w, c.h))) << x << "," << y;
                ASSERT_EQ(*px(alpha, x, y), 0);
            }
    }
}

TEST_F(Effects, InverseMappingCarriesAlphaAndPaletteColoursAndLeavesUncoveredPixels) {
    // A 2 x 2 paletted source mirrored into the middle of a 6 x 6 page: only the centre 2 x 2 is
    // covered; there the palette colour with a fourth byte of 0 and the source's alpha byte.
    Page& src = page(2, 2, 8);
    *px(src, 0, 0) = 1, *px(src, 1, 0) = 2, *px(src, 0, 1) = 3, *px(src, 1, 1) = 4;
    for (int i = 1; i <= 4; ++i) src.palette[4 * i] = static_cast<uint8_t>(10 * i), src.palette[4 * i + 1] = 7, src.palette[4 * i + 2] = 8;
    Page& src_alpha = page(2, 2, 8);
    *px(src_alpha, 0, 0) = 50, *px(src_alpha, 1, 0) = 60, *px(src_alpha, 0, 1) = 70, *px(src_alpha, 1, 1) = 80;
    Page& dst = page(6, 6);
    fill(dst, 0xEE);
    Page& alpha = page(6, 6, 8);
    fill(alpha, 255);
    // xs of -1 mirrors across; the 2 x 2 lands at offset 2, so (2, 2) reads source (1, 0), index 2
    // and alpha 60, and (3, 3) reads (0, 1), alpha 70.
    modify_copy(src, &src_alpha, {0, 0, 2, 2}, dst, &alpha, {0, 0, 6, 6}, 0, -1, 1);
    EXPECT_EQ(get(dst, 2, 2), (Bytes{20, 7, 8, 0}));
    EXPECT_EQ(get(dst, 3, 2), (Bytes{10, 7, 8, 0}));
    EXPECT_EQ(get(dst, 2, 3), (Bytes{40, 7, 8, 0}));
    EXPECT_EQ(*px(alpha, 2, 2), 60);
    EXPECT_EQ(*px(alpha, 3, 3), 70);
    // One pixel beyond each side of the covered square plus a corner must keep both the 0xEE
    // picture and the 255 alpha.
    for (auto [x, y] : {std::pair{1, 2}, {4, 2}, {2, 1}, {2, 4}, {0, 0}}) {
        EXPECT_EQ(get(dst, x, y), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
        EXPECT_EQ(*px(alpha, x, y), 255);
    }
}

TEST_F(Effects, RectanglesOffThePageKeepTheirCentreAndOnePageIsReadAsItWas) {
    // The destination rectangle runs off the left edge: the picture stays where the whole
    // rectangle puts it. Source and destination on one page read the source as it was.
    Page& p = page(8, 4);
    noise(p, 21);
    // ref freezes the starting picture as a separate source; want also starts as it so pixels
    // outside the write agree.
    Page& ref = page(8, 4);
    std::memcpy(ref.pixels(), p.pixels(), p.byte_size());
    Page& want = page(8, 4);
    std::memcpy(want.pixels(), p.pixels(), p.byte_size());
    modify_copy(ref, nullptr, {0, 0, 4, 4}, want, nullptr, {-2, 0, 4, 4}, 180, 1, 1);
    // Same page as source and destination: columns 0 and 1 are both read and written, so the
    // result only matches want if reads see the original bytes.
    modify_copy(p, nullptr, {0, 0, 4, 4}, p, nullptr, {-2, 0, 4, 4}, 180, 1, 1);
    EXPECT_EQ(all(p), all(want));
    // Destination x 0 is the rectangle's third column: it shows source column 1 (of 0..3, reversed).
    EXPECT_EQ(get(want, 0, 0), get(ref, 1, 3));
    // Half turn of a 4 x 4 placed at x -2: destination x is rectangle column x + 2 and shows
    // source column 1 - x, so x 1 row 3 shows source (0, 0).
    EXPECT_EQ(get(want, 1, 3), get(ref, 0, 0));
}

// --- The high-quality scaler ---------------------------------------------------------------------

TEST_F(Effects, ScalerMatchesHandComputedBilinearValues) {
    // 2 x 2 source doubled onto 4 x 4: steps 8192, column X reads 8192 X - 4096; columns 0 and 3
    // (and rows 0 and 3) fall outside the source and stay as they were.
    Page& src = page(2, 2, 8);
    *px(src, 0, 0) = 0, *px(src, 1, 0) = 200, *px(src, 0, 1) = 100, *px(src, 1, 1) = 255;
    Page& dst = page(4, 4, 8);
    fill(dst, 7);
    // Worked pixel (1, 1): column reads 4096 so f = 4096 and row 0 gives (200 * 4096) >> 14 = 50,
    // row 1 gives 138; t = 64 and the next row weighs t + 1: (65 * 138 + 192 * 50) >> 8 = 72.
    Rect done = modify_copy(src, nullptr, {0, 0, 2, 2}, dst, nullptr, {0, 0, 4, 4}, 0, 2, 2);
    EXPECT_EQ(done, (Rect{1, 1, 2, 2}));
    // Rows resampled: (50, 150) and (138, 216); blended with t = 64 and 192.
    const uint8_t want[4][4] = {{7, 7, 7, 7}, {7, 72, 167, 7}, {7, 116, 200, 7}, {7, 7, 7, 7}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(*px(dst, x, y), want[y][x]) << x << "," << y;

    // The same in 32-bit pixels: all four bytes take part.
    Page& src32 = page(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) set(src32, x, y, Bytes(4, *px(src, x, y)));
    Page& dst32 = page(4, 4);
    modify_copy(src32, nullptr, {0, 0, 2, 2}, dst32, nullptr, {0, 0, 4, 4}, 0, 2, 2);
    // dst32 was not filled, so only the covered 2 x 2 is checked against the 8-bit results.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) EXPECT_EQ(get(dst32, x, y), Bytes(4, want[y][x]));
}

// A direct transcription of the scaler's formulas, one destination pixel at a time.
Bytes reference_scale(const Page& s, Rect src, const Page& d, Rect dst, double xs, double ys, Rect& out) {
    Bytes result(d.pixels(), d.pixels() + d.byte_size());
    // Source steps per destination pixel in 14-bit fixed point, truncated: scale 1.7 gives 16384 /
    // 1.7 = 9637.
    const int64_t hs = static_cast<int64_t>(16384 / xs), vs = static_cast<int64_t>(16384 / ys);
    // Both centres use integer halves, so odd sizes round down: a source of 150 from x 3 has its
    // centre at 78.
    const int64_t scx = src.x + src.w / 2, scy = src.y + src.h / 2, dcx = dst.x + dst.w / 2, dcy = dst.y + dst.h / 2;
    const int bpp = s.bytes_per_pixel();
    // The source rectangle clipped to the page, as the first and last readable column and row
    // indices.
    const int64_t sx0 = std::max(src.x, 0), sx1 = std::min(src.x + src.w, s.width) - 1;
    const int64_t sy0 = std::max(src.y, 0), sy1 = std::min(src.y + src.h, s.height) - 1;
    out = {};
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = std::max(dst.y, 0); y < std::min(dst.y + dst.h, d.height); ++y) {
        // Source row position of this destination row's centre in 14-bit fixed point; rows that
        // land before the first or past the last readable row are skipped rather than
        // extrapolated.
        int64_t py = scy * 16384 - (dcy - y) * vs + vs / 2 - 8192;
        if (py < sy0 * 16384 || py > sy1 * 16384) continue;
        // k1 is clamped, so a position on the last readable row blends that row with itself.
        int64_t k = py >> 14, k1 = std::min<int64_t>(k + 1, sy1);
        // The vertical weight keeps only the top 8 of the 14 fraction bits, while the horizontal f
        // keeps all 14.
        int t = static_cast<int>((py >> 6) & 0xFF);
        for (int x = std::max(dst.x, 0); x < std::min(dst.x + dst.w, d.width); ++x) {
            int64_t p = scx * 16384 - (dcx - x) * hs + hs / 2 - 8192;
            if (p < sx0 * 16384 || p > sx1 * 16384) continue;
            int64_t j = p >> 14, j1 = std::min<int64_t>(j + 1, sx1);
            int f = static_cast<int>(p & 16383);
            for (int b = 0; b < bpp; ++b) {
                auto h = [&](int64_t row) {
                    return (s.row(static_cast<int>(row))[j * bpp + b] * (16384 - f) + s.row(static_cast<int>(row))[j1 * bpp + b] * f) >> 14;
                };
                // Horizontal passes first, each truncated by >> 14; then the next row weighs t + 1
                // and the current 256 - t before >> 8.
                result[static_cast<size_t>(y) * d.stride + x * bpp + b] = static_cast<uint8_t>(((t + 1) * h(k1) + (256 - t) * h(k)) >> 8);
            }
            // Grow the bounding box of written pixels, which modify_copy must return exactly.
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (x1 >= 0) out = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return result;
}

TEST_F(Effects, ScalerEqualsItsFormulasWhateverTheThreads) {
    struct Case {
        int bpp;
        Rect src, dst;
        double xs, ys;
    } const cases[] = {
        {32, {3, 2, 150, 90}, {0, 0, 260, 170}, 1.7, 1.9},
        {32, {0, 0, 160, 100}, {10, 5, 70, 45}, 0.43, 0.45},
        {8, {5, 5, 101, 77}, {-20, -10, 300, 260}, 2.5, 3.0},
        {32, {0, 0, 160, 100}, {0, 0, 160, 100}, 1.0, 1.3}, // rows only: columns taken straight
        {8, {-30, -30, 200, 200}, {0, 0, 120, 80}, 0.77, 0.5}, // source rectangle off the page
    };
    // One thread, three threads and no pool (nullptr) must all give the reference bytes and
    // rectangle.
    WorkerPool one(1), three(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xs);
        Page& src = page(160, 100, c.bpp);
        noise(src, 31);
        Page& a = page(280, 190, c.bpp);
        Page& b = page(280, 190, c.bpp);
        Page& r = page(280, 190, c.bpp);
        Rect want_rect;
        // The reference copies r while it is still untouched; the nullptr run below then writes
        // into r, so this order matters.
        Bytes want = reference_scale(src, c.src, r, c.dst, c.xs, c.ys, want_rect);
        Rect got_a = modify_copy(src, nullptr, c.src, a, nullptr, c.dst, 0, c.xs, c.ys, &one);
        Rect got_b = modify_copy(src, nullptr, c.src, b, nullptr, c.dst, 0, c.xs, c.ys, &three);
        Rect got_c = modify_copy(src, nullptr, c.src, r, nullptr, c.dst, 0, c.xs, c.ys, nullptr);
        EXPECT_EQ(got_a, want_rect);
        EXPECT_EQ(got_b, want_rect);
        EXPECT_EQ(got_c, want_rect);
        EXPECT_EQ(all(a), want);
        EXPECT_EQ(all(b), want);
        EXPECT_EQ(all(r), want);
    }
    // The three-thread pool must report started once the cases have run through it.
    EXPECT_TRUE(three.started());
}

TEST_F(Effects, ScaledAlphaPagesFollowThePictureOrBecomeOpaque) {
    Page& src = page(20, 10);
    noise(src, 1);
    Page& src_alpha = page(20, 10, 8);
    noise(src_alpha, 2);
    Page& dst = page(40, 20);
    Page& alpha = page(40, 20, 8);
    fill(alpha, 222);
    Page& want = page(40, 20, 8);
    fill(want, 222);
    // The expected alpha is the source alpha page scaled on its own as an 8-bit picture.
    modify_copy(src_alpha, nullptr, {0, 0, 20, 10}, want, nullptr, {0, 0, 40, 20}, 0, 2, 2);
    Rect done = modify_copy(src, &src_alpha, {0, 0, 20, 10}, dst, &alpha, {0, 0, 40, 20}, 0, 2, 2);
    EXPECT_EQ(all(alpha), all(want));
    fill(alpha, 222);
    // Without a source alpha page the scaled area's alpha becomes 0 and the rest keeps 222.
    modify_copy(src, nullptr, {0, 0, 20, 10}, dst, &alpha, {0, 0, 40, 20}, 0, 2, 2);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= done.x && x < done.x + done.w && y >= done.y && y < done.y + done.h;
            ASSERT_EQ(*px(alpha, x, y), inside ? 0 : 222);
        }
}

TEST_F(Effects, PresentationScalingIsSeamlessCellByCellAndCoversTheEdges) {
    Page& screen = page(64, 36);
    noise(screen, 41);
    for (double s : {1.5, 2.0, 0.75, 1.25}) {
        SCOPED_TRACE(s);
        // Integer sizes of the scaled screen: 1.5 gives 96 x 54, 0.75 gives 48 x 27.
        const int w = static_cast<int>(64 * s), h = static_cast<int>(36 * s);
        Page& whole = page(w, h);
        Page& cells = page(w, h);
        fill(whole, 1), fill(cells, 1);
        WorkerPool pool(2);
        Rect all_of_it = scale_for_presentation(screen, {0, 0, 64, 36}, whole, s, s, &pool);
        EXPECT_EQ(all_of_it, (Rect{0, 0, w, h}));
        // The 16 x 9 cells of the screen page, one by one.
        for (int r = 0; r < 9; ++r)
            for (int i = 0; i < 16; ++i) {
                // Cells split the 64 x 36 screen into 4 x 4 pieces; drawing them one by one must
                // equal the single call, so each cell's edge pixels come out as they do in the
                // whole-page call.
                Rect cell{i * 64 / 16, r * 36 / 9, (i + 1) * 64 / 16 - i * 64 / 16, (r + 1) * 36 / 9 - r * 36 / 9};
                scale_for_presentation(screen, cell, cells, s, s, nullptr);
            }
        EXPECT_EQ(all(cells), all(whole));
        // Nothing of the fill colour 1 survives anywhere (noise never gives 1 in all four bytes).
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_NE(get(whole, x, y), Bytes(4, 1)) << x << "," << y;
    }
}

TEST_F(Effects, HalfSizePresentationAveragesTwoByTwoBlocks) {
    Page& screen = page(8, 4);
    set(screen, 2, 0, {10, 20, 30, 40}), set(screen, 3, 0, {11, 21, 31, 41});
    set(screen, 2, 1, {12, 22, 33, 43}), set(screen, 3, 1, {13, 23, 35, 45});
    Page& scaled = page(4, 2);
    fill(scaled, 9);
    // The 2 x 2 source block at x 2 lands as one pixel at x 1 of the half-size page.
    EXPECT_EQ(reduce_half_for_presentation(screen, {2, 0, 2, 2}, scaled), (Rect{1, 0, 1, 1}));
    // Truncating averages: (10 + 11 + 12 + 13) / 4 = 11 and (30 + 31 + 33 + 35) / 4 = 32; the
    // fourth byte is set to 0, not averaged.
    EXPECT_EQ(get(scaled, 1, 0), (Bytes{11, 21, 32, 0}));
    EXPECT_EQ(get(scaled, 0, 0), Bytes(4, 9));
    // An oversized source rectangle is clipped, giving the whole 4 x 2 result.
    EXPECT_EQ(reduce_half_for_presentation(screen, {0, 0, 100, 100}, scaled), (Rect{0, 0, 4, 2}));
}

// --- Stretched copy ------------------------------------------------------------------------------

TEST_F(Effects, StretchRepeatsSkipsAndCutsProportionally) {
    // Source row holds 10..15, so each destination byte names the source column it came from.
    Page& src = page(6, 1, 8);
    for (int x = 0; x < 6; ++x) *px(src, x, 0) = static_cast<uint8_t>(10 + x);
    struct Case {
        const char* what;
        Rect s, d;
        Bytes want; // the destination row of 8 pixels (0 = untouched)
    } const cases[] = {
        {"enlarge 3 -> 6 repeats", {0, 0, 3, 1}, {0, 0, 6, 1}, {10, 10, 11, 11, 12, 12, 0, 0}},
        {"shrink 6 -> 3 skips", {0, 0, 6, 1}, {0, 0, 3, 1}, {11, 13, 15, 0, 0, 0, 0, 0}},
        {"destination off the left edge", {0, 0, 3, 1}, {-2, 0, 6, 1}, {11, 11, 12, 12, 0, 0, 0, 0}},
        {"source off the left edge", {-1, 0, 4, 1}, {0, 0, 4, 1}, {0, 10, 11, 12, 0, 0, 0, 0}},
        {"source off the right edge", {4, 0, 4, 1}, {0, 0, 8, 1}, {14, 14, 15, 15, 0, 0, 0, 0}},
        {"empty rectangles", {0, 0, 0, 1}, {0, 0, 4, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page& dst = page(8, 1, 8);
        // A fresh page for each case, so 0 marks pixels the stretch left alone.
        stretch_copy(src, c.s, dst, c.d);
        EXPECT_EQ(Bytes(dst.pixels(), dst.pixels() + 8), c.want);
    }
}

TEST_F(Effects, StretchConvertsPaletteColoursAndRefusesThirtyTwoToEight) {
    Page& src = page(1, 1, 8);
    *px(src, 0, 0) = 3;
    src.palette[12] = 1, src.palette[13] = 2, src.palette[14] = 3;
    Page& dst = page(2, 2);
    fill(dst, 0xFF);
    // The 1 x 1 paletted pixel (index 3, entry bytes 12..14) enlarged to the 2 x 2 page, every
    // pixel in palette colour with fourth byte 0.
    EXPECT_EQ(stretch_copy(src, {0, 0, 1, 1}, dst, {0, 0, 2, 2}), (Rect{0, 0, 2, 2}));
    EXPECT_EQ(get(dst, 1, 1), (Bytes{1, 2, 3, 0}));
    Page& full = page(2, 2);
    Page& grey = page(2, 2, 8);
    // 32-bit source into an 8-bit destination is refused with an empty rectangle.
    EXPECT_TRUE(stretch_copy(full, {0, 0, 2, 2}, grey, {0, 0, 2, 2}).empty());
}

// --- Mosaic --------------------------------------------------------------------------------------

// A generator that hands out a fixed sequence, so the picks can be worked out by hand.
RandomSource sequence(std::vector<int32_t> values) {
    // Shared state so every copy of the generator advances the same position; the index wraps
    // modulo the size, so the sequence repeats.
    auto state = std::make_shared<std::pair<std::vector<int32_t>, size_t>>(std::move(values), 0);
    return [state] { return state->first[state->second++ % state->first.size()]; };
}

TEST_F(Effects, MosaicBlocksAreCentredAndAverageThreePicks) {
    // 10 x 6 with blocks of 4: columns [0,1) [1,5) [5,9) [9,10), rows [0,1) [1,5) [5,6).
    Page& src = page(10, 6);
    // Each pixel's bytes encode its x and y, so a block's colour shows which source pixel was
    // picked; the fourth byte 77 must not reach the output.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) set(src, x, y, {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), static_cast<uint8_t>(x + y), 77});
    Page& dst = page(10, 6);
    fill(dst, 5);
    // Every pick: row offset 1, column offset 2 (taken modulo the block's size).
    EXPECT_EQ(mosaic(src, {0, 0, 10, 6}, dst, 0, 0, 4, sequence({1, 2})), (Rect{0, 0, 10, 6}));
    const int xs[] = {0, 1, 5, 9, 10}, ys[] = {0, 1, 5, 6};
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const int bw = xs[bx + 1] - xs[bx], bh = ys[by + 1] - ys[by];
            // Offsets wrap by the block's size: the one-wide first column takes 2 % 1 = 0, and
            // block [1, 5) picks column 1 + 2 = 3.
            const int sx = xs[bx] + 2 % bw, sy = ys[by] + 1 % bh;
            const Bytes pick = get(src, sx, sy);
            for (int y = ys[by]; y < ys[by + 1]; ++y)
                for (int x = xs[bx]; x < xs[bx + 1]; ++x) {
                    // The colour bytes of the pick (three equal picks average to it); the fourth
                    // byte is the first row's, copied down.
                    ASSERT_EQ(get(dst, x, y), (Bytes{pick[0], pick[1], pick[2], 5})) << x << "," << y;
                }
        }
}

TEST_F(Effects, MosaicAveragesTruncateAndOddBlockSizesBehave) {
    Page& src = page(3, 1);
    set(src, 0, 0, {0, 0, 0, 0}), set(src, 1, 0, {1, 100, 200, 0}), set(src, 2, 0, {1, 101, 255, 0});
    Page& dst = page(3, 1);
    // One block (3 wide, block 3): picks columns 0, 1, 2.
    mosaic(src, {0, 0, 3, 1}, dst, 0, 0, 3, sequence({0, 0, 0, 1, 0, 2}));
    // Truncating averages: (0 + 100 + 101) / 3 = 67 and (0 + 200 + 255) / 3 = 151.
    EXPECT_EQ(get(dst, 1, 0), (Bytes{0, 67, 151, 0}));
    // A block larger than the rectangle makes one block of the whole rectangle.
    Page& wide = page(9, 7);
    for (size_t i = 0; i < wide.byte_size(); ++i) wide.pixels()[i] = static_cast<uint8_t>(i * 7);
    Page& out = page(9, 7);
    mosaic(wide, {0, 0, 9, 7}, out, 0, 0, 50, sequence({3, 8, 1, 5, 6, 2}));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(get(out, x, y), get(out, 0, 0));
    // A block size of 0 or less is one pixel: the colour bytes copied.
    Page& copy = page(9, 7);
    mosaic(wide, {0, 0, 9, 7}, copy, 0, 0, 0, sequence({0}));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            Bytes a = get(copy, x, y), b = get(wide, x, y);
            ASSERT_EQ(Bytes(a.begin(), a.begin() + 3), Bytes(b.begin(), b.begin() + 3));
        }
    // 8-bit pages are not mosaicked.
    Page& grey = page(4, 4, 8);
    // An 8-bit source returns an empty rectangle.
    EXPECT_TRUE(mosaic(grey, {0, 0, 4, 4}, out, 0, 0, 2, sequence({0})).empty());
}

// --- Toning and tint -----------------------------------------------------------------------------

TEST_F(Effects, SepiaTonesByLuminanceWithAndWithoutALevel) {
    Page& p = page(3, 1);
    set(p, 0, 0, {255, 255, 255, 9}), set(p, 1, 0, {10, 20, 30, 9}), set(p, 2, 0, {10, 20, 30, 9});
    // Black to white: Y-based greys; white gives (1786 * 255) div 2048 = 222.
    sepia(p, {0, 0, 2, 1}, 0x000000, 0xFFFFFF, std::nullopt);
    EXPECT_EQ(get(p, 0, 0), (Bytes{222, 222, 222, 9}));
    EXPECT_EQ(get(p, 1, 0), (Bytes{18, 18, 18, 9})); // Y = 150: 151 * 255 div 2048
    // dark rgb(10, 20, 30), light rgb(200, 150, 100), level 128: blue toned to
    // (151 * 100 + 1898 * 30) div 2048 = 35, then (10 * 129 + 35 * 128) div 256 = 22.
    sepia(p, {2, 0, 1, 1}, 10 | 20 << 8 | 30 << 16, 200 | 150 << 8 | 100 << 16, 128);
    EXPECT_EQ(get(p, 2, 0)[0], 22);
    // Level 255 leaves the page; levels beyond the ends count as the ends.
    Bytes before = all(p);
    // Levels 255 and 1000 both leave every byte as it was.
    sepia(p, {0, 0, 3, 1}, 0, 0xFFFFFF, 255);
    sepia(p, {0, 0, 3, 1}, 0, 0xFFFFFF, 1000);
    EXPECT_EQ(all(p), before);
    Page& q = page(1, 1);
    set(q, 0, 0, {255, 255, 255, 0});
    // Level -50 counts as 0, the full tone, matching the 222 of the call without a level.
    sepia(q, {0, 0, 1, 1}, 0, 0xFFFFFF, -50);
    EXPECT_EQ(get(q, 0, 0)[0], 222);
}

TEST_F(Effects, SepiaOnEightBitPagesTonesTheWholePalette) {
    Page& p = page(4, 4, 8);
    Bytes pixels = all(p);
    // On an 8-bit page the palette is toned whatever the rectangle, so the result is the whole
    // page and the pixel indices stay.
    EXPECT_EQ(sepia(p, {1, 1, 1, 1}, 0, 0xFFFFFF, std::nullopt), (Rect{0, 0, 4, 4}));
    EXPECT_EQ(all(p), pixels);
    // Entry 255 tones to 222 as white does, and its fourth byte is set to 0.
    EXPECT_EQ(p.palette[4 * 255], 222);
    EXPECT_EQ(p.palette[4 * 255 + 3], 0);
    EXPECT_EQ(p.palette[4 * 0], 0); // Y = 0: 255 div 2048
}

TEST_F(Effects, OverlayTintFollowsTheOverlayBlend) {
    struct Case {
        uint8_t g, e, want;
    } const cases[] = {
        {0, 128, 0}, {255, 128, 255}, {100, 200, 156}, {200, 100, 189}, {128, 0, 1}, {127, 255, 254}, {255, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.g) * 1000 + c.e);
        Page& p = page(2, 1);
        set(p, 0, 0, {c.g, c.g, c.g, 33});
        // Only the first pixel is tinted; the second stays all zero and the first keeps its fourth
        // byte 33.
        overlay_fill(p, {0, 0, 1, 1}, c.e | c.e << 8 | c.e << 16);
        EXPECT_EQ(get(p, 0, 0), (Bytes{c.want, c.want, c.want, 33}));
        EXPECT_EQ(get(p, 1, 0), Bytes(4, 0));
    }
    Page& grey = page(2, 2, 8);
    // 8-bit pages are refused with an empty rectangle.
    EXPECT_TRUE(overlay_fill(grey, {0, 0, 2, 2}, 0x808080).empty());
}

// --- Alpha tables --------------------------------------------------------------------------------

TEST_F(Effects, AlphaTableMapsTheCommonArea) {
    Page& src = page(3, 2, 8);
    // Rows are addressed through stride: row 0 holds 0, 40, 80 and row 1 120, 160, 200.
    for (int i = 0; i < 6; ++i) src.pixels()[i % 3 + (i / 3) * src.stride] = static_cast<uint8_t>(i * 40);
    Page& dst = page(4, 1, 8);
    fill(dst, 1);
    AlphaTable t;
    for (int i = 0; i < 256; ++i) t.bytes[i] = static_cast<uint8_t>(255 - i);
    // Only the area both pages share, 3 x 1, is mapped: 0, 40, 80 through the table give 255, 215,
    // 175, and dst's fourth byte keeps 1.
    EXPECT_EQ(apply_alpha_table(src, dst, t), (Rect{0, 0, 3, 1}));
    EXPECT_EQ(Bytes(dst.pixels(), dst.pixels() + 4), (Bytes{255, 215, 175, 1}));
}

TEST_F(Effects, TabledCopyRevealsByRuleLevels) {
    Page& src = page(6, 4);
    noise(src, 51);
    Page& rule = page(6, 4, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) *px(rule, x, y) = static_cast<uint8_t>(x * 40);
    AlphaTable zero{}, full, step;
    std::memset(full.bytes, 255, 256);
    // Rule bytes run 0, 40, 80, 120 by column, so below 100 means columns 0..2; table 0 shows the
    // source and 255 keeps the destination.
    for (int i = 0; i < 256; ++i) step.bytes[i] = i < 100 ? 0 : 255; // the first three columns
    Page& base = page(8, 6);
    noise(base, 52);
    // All 0: a plain copy of the rectangle.
    Page& a = page(8, 6);
    Page& want = page(8, 6);
    std::memcpy(a.pixels(), base.pixels(), base.byte_size());
    std::memcpy(want.pixels(), base.pixels(), base.byte_size());
    plain_copy(src, {1, 1, 4, 2}, want, 2, 3);
    // The returned rectangle is in destination coordinates, at (2, 3).
    EXPECT_EQ(alpha_tabled_copy(src, rule, {1, 1, 4, 2}, a, nullptr, 2, 3, zero), (Rect{2, 3, 4, 2}));
    EXPECT_EQ(all(a), all(want));
    // All 255: nothing changes.
    std::memcpy(a.pixels(), base.pixels(), base.byte_size());
    alpha_tabled_copy(src, rule, {1, 1, 4, 2}, a, nullptr, 2, 3, full);
    EXPECT_EQ(all(a), all(base));
    // A step: source columns 0..2 shown, 3.. kept.
    std::memcpy(a.pixels(), base.pixels(), base.byte_size());
    alpha_tabled_copy(src, rule, {0, 0, 6, 4}, a, nullptr, 0, 0, step);
    EXPECT_EQ(get(a, 2, 1), get(src, 2, 1));
    EXPECT_EQ(get(a, 3, 1), get(base, 3, 1));
}

// --- Outline copy --------------------------------------------------------------------------------

TEST_F(Effects, OutlineCopyFollowsEachInstructionCode) {
    // Source and destination differ in every byte, so each expectation shows which side, or the
    // colour, each byte came from.
    const Bytes s{100, 150, 200, 7}, d{50, 250, 10, 9};
    const uint32_t colour = 30 | 60 << 8 | 90 << 16; // bytes 0, 1, 2 = 30, 60, 90
    const uint8_t sa = 128, da = 200;
    struct Case {
        int code;
        Bytes want;
        int want_alpha; // with both alpha pages
    } const cases[] = {
        {0, {100, 150, 200, 7}, 128},
        {5, {(50 * 5 + 100 * 10) / 15, (250 * 5 + 150 * 10) / 15, (10 * 5 + 200 * 10) / 15, 9}, 128},
        {16, {130, 210, 255, 9}, 128},
        {32, {70, 90, 110, 9}, 128},
        {48, {50, 250, 10, 9}, 200},
        {64 + 16, {80, 255, 100, 9}, 200},
        {64 + 32, {20, 190, 0, 9}, 200},
        {64, {50, 250, 10, 9}, 200},
        {128, {30, 60, 90, 9}, (200 * 128) >> 8},
        {128 + 5, {30, 60, 90, 9}, 85},
        {128 + 15, {30, 60, 90, 9}, 128},
        {192, {50, 250, 10, 9}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        uint32_t table[256] = {};
        // The one instruction byte is 3, so table entry 3 applies: colour in the low three bytes
        // and the code in the top byte.
        table[3] = colour | static_cast<uint32_t>(c.code) << 24;
        Page& ins = page(1, 1, 8);
        *px(ins, 0, 0) = 3;
        for (bool with_alpha : {true, false}) {
            Page& src = page(1, 1);
            set(src, 0, 0, s);
            Page& dst = page(3, 3);
            set(dst, 1, 1, d);
            Page& src_alpha = page(1, 1, 8);
            *px(src_alpha, 0, 0) = sa;
            Page& dst_alpha = page(3, 3, 8);
            *px(dst_alpha, 1, 1) = da;
            EXPECT_EQ(outline_copy(src, with_alpha ? &src_alpha : nullptr, dst, &dst_alpha, ins, 1, 1, table), (Rect{1, 1, 1, 1}));
            EXPECT_EQ(get(dst, 1, 1), c.want);
            // Without a source alpha page the destination alpha keeps 200 for every code.
            EXPECT_EQ(*px(dst_alpha, 1, 1), with_alpha ? c.want_alpha : da);
        }
    }
}

TEST_F(Effects, OutlineCopyCoversTheSmallerOfSourceAndInstructionsAndClips) {
    Page& src = page(5, 5);
    noise(src, 61);
    Page& ins = page(3, 4, 8); // zero bytes: entry 0, code 0, a copy
    uint32_t table[256] = {};
    Page& dst = page(4, 4);
    // The 3 x 4 instructions, smaller than the 5 x 5 source, placed at (2, -1) cover x 2..4 and y
    // -1..2; clipped to the 4 x 4 page that is x 2..3, y 0..2.
    EXPECT_EQ(outline_copy(src, nullptr, dst, nullptr, ins, 2, -1, table), (Rect{2, 0, 2, 3}));
    // Destination row 0 is the area's second row, so it shows source row 1; (3, 2) shows source
    // (1, 3).
    EXPECT_EQ(get(dst, 2, 0), get(src, 0, 1));
    EXPECT_EQ(get(dst, 3, 2), get(src, 1, 3));
    EXPECT_EQ(get(dst, 1, 0), Bytes(4, 0));
}

} // namespace
} // namespace tavrin::draw
