// The rotate-and-scale copy's rows: the engine solves each row's run of inside pixels instead of
// walking to it. Here the walk is written out as described (skip to the first source point
// inside the clipped source, write while inside, stop at the first outside) and both must give
// the same bytes, alpha bytes included, over a table of angles, scales and clippings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "graphics/draw/effects.h"
#include "graphics/page.h"

namespace tavrin::draw {
namespace {

// The reference: pixel centres onto pixel centres in 16.16, as the engine's copy does it.
void walked_copy(const Page& source, const Page& source_alpha, Rect src, Page& dest, Page& dest_alpha, Rect dst,
                 double angle, double xs, double ys) {
    // Centres are kept doubled so odd sizes stay whole: the 61x47 source rectangle gives sc2x 61
    // and sc2y 47, a centre of 30.5, 23.5. They are taken before clipping, so clipping never moves
    // the centre of rotation.
    const int64_t sc2x = 2 * int64_t{src.x} + src.w, sc2y = 2 * int64_t{src.y} + src.h;
    const int64_t dc2x = 2 * int64_t{dst.x} + dst.w, dc2y = 2 * int64_t{dst.y} + dst.h;
    Rect s = src, d = dst;
    // When clip_rect returns false for either rectangle nothing is written.
    if (!clip_rect(source, s) || !clip_rect(dest, d)) return;
    // Negated because each destination pixel is mapped back to the source, which needs the inverse
    // rotation.
    const double theta = -angle * 3.1415926535 / 180.0;
    const double c = std::cos(theta) * 65536.0, n = std::sin(theta) * 65536.0;
    // The clamp keeps the truncated value inside int64 range before the cast, which matters when a
    // scale near zero makes the quotient huge.
    auto step = [](double v) { return static_cast<int64_t>(std::clamp(std::trunc(v), -4.0e12, 4.0e12)); };
    // ux and vx are the 16.16 source steps per destination column, uy and vy per row; a larger
    // scale gives a smaller step. At angle 0 with scales 1 this is 65536, 0, 0, 65536, and an xs
    // of -1 makes ux -65536, a mirror.
    const int64_t ux = step(c / xs), vx = step(n / ys), uy = step(-n / xs), vy = step(c / ys);
    for (int32_t y = d.y; y < d.y + d.h; ++y) {
        // Source centre in 16.16 plus the offset of this pixel centre from the destination centre,
        // in half pixels, then halved. With src and dst both {0, 0, 61, 47} at angle 0, column 0
        // gives 30.5 * 65536 - 30 * 65536, so pu is 0.
        int64_t u = sc2x * 32768 + ((2 * int64_t{d.x} + 1 - dc2x) * ux + (2 * int64_t{y} + 1 - dc2y) * uy) / 2;
        int64_t v = sc2y * 32768 + ((2 * int64_t{d.x} + 1 - dc2x) * vx + (2 * int64_t{y} + 1 - dc2y) * vy) / 2;
        bool entered = false;
        for (int32_t x = d.x; x < d.x + d.w; ++x, u += ux, v += vx) {
            // The arithmetic shift floors, so -0.5 becomes -1 and counts as outside instead of
            // landing in column 0.
            int64_t pu = u >> 16, pv = v >> 16;
            bool inside = pu >= s.x && pu < s.x + s.w && pv >= s.y && pv < s.y + s.h;
            if (!inside) {
                // A straight row crosses the rectangle in at most one run, so the first outside
                // point after it ends the row.
                if (entered) break;
                continue;
            }
            entered = true;
            std::memcpy(dest.row(y) + 4 * x, source.row(int32_t(pv)) + 4 * pu, 4);
            dest_alpha.row(y)[x] = source_alpha.row(int32_t(pv))[pu];
        }
    }
}

// Cut to thousandths first: 720 gives 720000, a whole number of turns, while 720.25 leaves 250 and
// is rotated.
bool whole_number_of_turns(double angle) { return std::fmod(std::trunc(angle * 1000), 360000.0) == 0; }

// Every byte comes from rng, so pages made with equally seeded generators hold the same bytes.
Page make(PageList& pages, int w, int h, int bits, std::mt19937& rng) {
    (void)pages;
    Page p;
    p.width = w, p.height = h, p.bits_per_pixel = bits, p.is_8bit = bits == 8;
    p.stride = page_stride(w, bits);
    p.memory = PageMemory(static_cast<uint8_t*>(::operator new[](p.byte_size(), std::align_val_t{16})));
    for (size_t i = 0; i < p.byte_size(); ++i) p.memory[i] = static_cast<uint8_t>(rng());
    return p;
}

TEST(RotationWalk, SolvedRunsEqualTheWalkForEveryAngleScaleAndClip) {
    std::mt19937 rng(21);
    PageList pages;
    Page source = make(pages, 61, 47, 32, rng), source_alpha = make(pages, 61, 47, 8, rng);
    struct Case {
        double angle, xs, ys;
        Rect src, dst;
    };
    std::vector<Case> cases = {
        {33, 1, 1, {0, 0, 61, 47}, {0, 0, 90, 90}},     {90, 1, 1, {0, 0, 61, 47}, {10, 5, 70, 70}},
        {180, 1, 1, {3, 4, 50, 30}, {0, 0, 80, 60}},     {0, -1, 1, {0, 0, 61, 47}, {0, 0, 61, 47}},
        {0, 1, -1, {0, 0, 61, 47}, {5, 5, 61, 47}},      {-45, 1.7, 0.6, {0, 0, 61, 47}, {-20, -10, 120, 100}},
        {271.5, 0.3, 2.5, {-5, -5, 70, 60}, {30, 20, 120, 100}}, {720.25, 3, 3, {10, 10, 20, 20}, {0, 0, 100, 100}},
        {12, 1, 1, {0, 0, 61, 47}, {60, 40, 80, 80}},    {200, -2, 0.5, {20, 0, 41, 47}, {-40, -40, 200, 200}},
    };
    // x is mirrored half the time; positions from -30 to 60 and sizes up to 120 let rectangles
    // hang off the source and the 100x90 destinations.
    for (int i = 0; i < 40; ++i) { // and random ones
        std::uniform_real_distribution<double> angle(-720, 720), scale(0.2, 3.0);
        std::uniform_int_distribution<int> at(-30, 60), size(1, 120);
        cases.push_back({angle(rng), scale(rng) * (rng() % 2 ? 1 : -1), scale(rng),
                         {at(rng), at(rng), size(rng), size(rng)}, {at(rng), at(rng), size(rng), size(rng)}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " scales " << c.xs << ", " << c.ys << " src "
                                        << c.src.x << "," << c.src.y << " " << c.src.w << "x" << c.src.h << " dst "
                                        << c.dst.x << "," << c.dst.y << " " << c.dst.w << "x" << c.dst.h);
        // Both destinations start from seed 5, so pixels neither copy writes compare equal and one
        // written by only one side shows up.
        std::mt19937 fill(5);
        Page ours = make(pages, 100, 90, 32, fill), ours_alpha = make(pages, 100, 90, 8, fill);
        std::mt19937 same(5);
        Page theirs = make(pages, 100, 90, 32, same), theirs_alpha = make(pages, 100, 90, 8, same);
        if (whole_number_of_turns(c.angle) && c.xs > 0 && c.ys > 0) continue; // other paths
        modify_copy(source, &source_alpha, c.src, ours, &ours_alpha, c.dst, c.angle, c.xs, c.ys);
        walked_copy(source, source_alpha, c.src, theirs, theirs_alpha, c.dst, c.angle, c.xs, c.ys);
        // The whole page is compared, stride padding included.
        ASSERT_EQ(0, std::memcmp(ours.pixels(), theirs.pixels(), ours.byte_size()));
        ASSERT_EQ(0, std::memcmp(ours_alpha.pixels(), theirs_alpha.pixels(), ours_alpha.byte_size()));
    }
}

} // namespace
} // namespace tavrin::draw
