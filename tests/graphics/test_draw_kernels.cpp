// Every vector kernel gives the same bytes as its scalar reference: random pixels, every level,
// every alpha value, odd widths and unaligned starts. Then the reference itself against the
// documented end values of each formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/draw/kernels.h"

namespace tavrin::draw {
namespace {

using Bytes = std::vector<uint8_t>;

// A row of `pixels` 32-bit pixels, 8-bit indices and alpha bytes, each starting `skew` bytes into
// its buffer so that no vector load is aligned. The alpha row holds every value 0..255 at least
// once, plus runs of all-0 and all-255 that the fast paths take.
struct Rows {
    Rows(size_t pixels, size_t skew, std::mt19937& rng) : n(pixels), skew(skew) {
        auto random = [&](size_t count) {
            Bytes b(count + skew + 64);
            for (auto& v : b) v = static_cast<uint8_t>(rng());
            return b;
        };
        dst = random(4 * n), src = random(4 * n), idx = random(n), alpha = random(n), pal = random(1024);
        for (size_t i = 0; i < n && i < 256; ++i) alpha[skew + i] = static_cast<uint8_t>(i);
        std::shuffle(alpha.begin() + skew, alpha.begin() + skew + std::min<size_t>(n, 256), rng);
        for (size_t i = 256; i < n; ++i) alpha[skew + i] = (i / 16) % 3 == 0 ? 0 : (i / 16) % 3 == 1 ? 255 : alpha[skew + i];
    }
    uint8_t* d(Bytes& b) { return b.data() + skew; }
    const uint8_t* s() const { return src.data() + skew; }
    const uint8_t* i8() const { return idx.data() + skew; }
    const uint8_t* a() const { return alpha.data() + skew; }
    const uint8_t* p() const { return pal.data(); }
    size_t n, skew;
    Bytes dst, src, idx, alpha, pal;
};

struct KernelSet {
    const char* name;
    const Kernels* k;
};
void PrintTo(const KernelSet& set, std::ostream* os) { *os << set.name; }

std::vector<KernelSet> vector_sets() {
    std::vector<KernelSet> sets;
    if (sse2_kernels()) sets.push_back({"sse2", sse2_kernels()});
    if (avx2_kernels()) sets.push_back({"avx2", avx2_kernels()});
    return sets;
}

class VectorKernels : public ::testing::TestWithParam<KernelSet> {
protected:
    const Kernels& ref = scalar_kernels();
    const Kernels& vec = *GetParam().k;
    std::mt19937 rng{12345};

    // Runs `op` with the reference and the vector set on copies of the same destination and
    // expects identical bytes, including the guard bytes around the row.
    template <class Op>
    void same(Rows& r, Bytes& dst, Op op, const std::string& what) {
        Bytes a = dst, b = dst;
        op(ref, r.d(a));
        op(vec, r.d(b));
        ASSERT_EQ(a, b) << what << " width " << r.n << " skew " << r.skew;
    }
};

// Widths below, at and above one vector of every kernel, odd ones, and a row wider than 256 so
// that every alpha value appears.
const size_t kWidths[] = {1, 3, 7, 8, 15, 17, 33, 300};

TEST_P(VectorKernels, LevelledBlendsMatchForEveryLevel) {
    for (size_t w : kWidths)
        for (size_t skew = 1; skew <= 3; skew += 2) {
            Rows r(w, skew, rng);
            for (int t = 0; t <= 255; ++t) {
                std::string at = "level " + std::to_string(t);
                same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.blend_bytes(d, r.s(), 4 * w, t); }, "blend_bytes " + at);
                same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.blend_pal_to_32(d, r.i8(), r.p(), w, t); }, "blend_pal " + at);
                uint32_t colour = static_cast<uint32_t>(rng());
                same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.tint_32(d, w, colour, t); }, "tint_32 " + at);
                same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.tint_8(d, 4 * w, colour, t); }, "tint_8 " + at);
                if (t < 255) {
                    same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.add_32(d, r.s(), w, t); }, "add_32 " + at);
                    same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.multiply_32(d, r.s(), w, t); }, "multiply_32 " + at);
                    same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.lighten_32(d, r.s(), w, t); }, "lighten_32 " + at);
                    same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.alpha_32(d, r.s(), r.a(), w, t); }, "alpha_32 " + at);
                    same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.alpha_pal_to_32(d, r.i8(), r.a(), r.p(), w, t); },
                         "alpha_pal " + at);
                }
            }
        }
}

TEST_P(VectorKernels, TintTakesLevelsOutsideTheRangeAndWholeColourValues) {
    Rows r(37, 1, rng);
    for (int level : {INT32_MIN, -1000, -2, -1, 256, 257, 100000, INT32_MAX})
        for (uint32_t colour : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80000000u, 0xFFFFu}) {
            std::string what = "level " + std::to_string(level) + " colour " + std::to_string(colour);
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.tint_32(d, 37, colour, level); }, "tint_32 " + what);
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.tint_8(d, 37 * 4, colour, level); }, "tint_8 " + what);
        }
}

TEST_P(VectorKernels, CopiesFillsAndMasksMatch) {
    for (size_t w : kWidths)
        for (size_t skew = 1; skew <= 3; ++skew) {
            Rows r(w, skew, rng);
            uint32_t colour = static_cast<uint32_t>(rng());
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.copy_pal_to_32(d, r.i8(), r.p(), w); }, "copy_pal");
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.copy_32_to_8(d, r.s(), w); }, "copy_32_to_8");
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.fill_32(d, w, colour); }, "fill_32");
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.mul_fill_32(d, w, colour); }, "mul_fill_32");
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.invert_32(d, w); }, "invert_32");
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.mul_8(d, r.s(), 4 * w); }, "mul_8");
            same(r, r.dst, [&](const Kernels& k, uint8_t* d) { k.rev_mul_8(d, r.s(), 4 * w); }, "rev_mul_8");
        }
}

// Every pair of (destination byte, mask byte) for the two mask kernels.
TEST_P(VectorKernels, MaskKernelsMatchOnEveryBytePair) {
    Bytes d(65536), s(65536);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i), s[i] = static_cast<uint8_t>(i >> 8);
    for (auto fn : {&Kernels::mul_8, &Kernels::rev_mul_8}) {
        Bytes a = d, b = d;
        (ref.*fn)(a.data(), s.data(), a.size());
        (vec.*fn)(b.data(), s.data(), b.size());
        EXPECT_EQ(a, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Draw, VectorKernels, ::testing::ValuesIn(vector_sets()),
                         [](const auto& info) { return std::string(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernels);

TEST(DrawKernels, SelectionPrefersTheWidestSetThisProcessorRuns) {
    const Kernels& k = select_kernels();
    const char* expected = avx2_kernels() ? "avx2" : sse2_kernels() ? "sse2" : "scalar";
    EXPECT_STREQ(k.name, expected);
}

// --- The reference against the documented values ------------------------------------------------

const Kernels& R = scalar_kernels();

uint8_t px(const uint8_t* p, int k) { return p[k]; }

TEST(DrawReference, BlendedCopyEnds) {
    for (int d = 0; d < 256; d += 15)
        for (int s = 0; s < 256; s += 17) {
            uint8_t dd = static_cast<uint8_t>(d), ss = static_cast<uint8_t>(s);
            uint8_t x = dd;
            R.blend_bytes(&x, &ss, 1, 0);
            EXPECT_EQ(x, ss);  // level 0 is the source exactly
            x = dd;
            R.blend_bytes(&x, &ss, 1, 255);
            EXPECT_EQ(x, dd);  // level 255 keeps the destination
        }
}

TEST(DrawReference, AlphaKeyed32BitEndsAndMiddle) {
    const uint8_t s[4] = {200, 100, 50, 7};
    struct Case {
        uint8_t a;
        int t;
        uint8_t expect_b;  // first byte for a destination byte of 10
    } cases[] = {
        {255, 0, 10},                              // fully transparent keeps
        {0, 0, 200},                               // fully opaque copies
        {128, 0, (129 * 10 + 128 * 200) >> 8},     // c = 129
        {254, 0, (255 * 10 + 2 * 200) >> 8},       // c = 255 still blends at level 0
        {0, 1, (2 * 10 + 255 * 200) >> 8},         // level 1: c = 2 blends, no copy
        {200, 54, 10},                             // c = 255 keeps once a level is given
        {200, 53, (254 * 10 + 3 * 200) >> 8},
    };
    for (const auto& c : cases) {
        uint8_t d[4] = {10, 20, 30, 40};
        R.alpha_32(d, s, &c.a, 1, c.t);
        EXPECT_EQ(px(d, 0), c.expect_b) << "a " << int(c.a) << " t " << c.t;
        if (c.a == 0 && c.t == 0) {
            EXPECT_EQ(d[3], 7);  // the fourth byte is copied too
        }
    }
}

TEST(DrawReference, AlphaKeyedPalettedEnds) {
    uint8_t pal[1024] = {};
    pal[4 * 5 + 0] = 200, pal[4 * 5 + 1] = 100, pal[4 * 5 + 2] = 50, pal[4 * 5 + 3] = 99;
    const uint8_t idx = 5;
    struct Case {
        uint8_t a;
        int t;
        int expect_b, expect_fourth;
    } cases[] = {
        {254, 0, 10, 40},                            // 254 already keeps
        {1, 0, 200, 0},                              // 1 already copies, fourth byte 0
        {2, 0, (200 * 254 + 3 * 10) >> 8, 40},       // b = 3 blends the colour bytes only
        {0, 1, 200, 0},                              // b = 2 copies at a level
        {1, 1, (200 * 254 + 3 * 10) >> 8, 40},
        {200, 54, 10, 40},                           // b = 255 keeps
    };
    for (const auto& c : cases) {
        uint8_t d[4] = {10, 20, 30, 40};
        R.alpha_pal_to_32(d, &idx, &c.a, pal, 1, c.t);
        EXPECT_EQ(d[0], c.expect_b) << "a " << int(c.a) << " t " << c.t;
        EXPECT_EQ(d[3], c.expect_fourth) << "a " << int(c.a) << " t " << c.t;
    }
}

TEST(DrawReference, PalettedBlendTruncatesTheProductsApart) {
    uint8_t pal[1024] = {};
    pal[0] = 255, pal[1] = 1, pal[2] = 128;
    const uint8_t idx = 0;
    uint8_t d[4] = {255, 255, 3, 77};
    R.blend_pal_to_32(d, &idx, pal, 1, 127);
    EXPECT_EQ(d[0], ((128 * 255) >> 8) + ((129 * 255) >> 8));  // 127 + 128 = 255, not 256 >> 8
    EXPECT_EQ(d[1], ((128 * 255) >> 8) + ((129 * 1) >> 8));
    EXPECT_EQ(d[2], ((128 * 3) >> 8) + ((129 * 128) >> 8));
    EXPECT_EQ(d[3], 77);
}

TEST(DrawReference, FillsTakeColourComponentsInPixelOrderAndKeepTheFourthByte) {
    uint8_t d[4] = {1, 2, 3, 4};
    R.fill_32(d, 1, 0x00332211);  // red 0x11, green 0x22, blue 0x33
    EXPECT_EQ((Bytes{d, d + 4}), (Bytes{0x33, 0x22, 0x11, 4}));

    // Level 255 keeps every byte whatever the colour.
    for (int p = 0; p < 256; ++p) {
        uint8_t x[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p), static_cast<uint8_t>(p), 9};
        R.tint_32(x, 1, 0x00FFFFFF, 255);
        EXPECT_EQ((Bytes{x, x + 4}), (Bytes{x[0], x[0], x[0], 9}));
        EXPECT_EQ(x[0], p);
    }
    // Level 0 gives the colour within one step.
    uint8_t y[4] = {255, 0, 0, 9};
    R.tint_32(y, 1, 0x00000000, 0);
    EXPECT_EQ(y[0], 0);
    // 8-bit: the whole colour value, truncated.
    uint8_t z = 0;
    R.tint_8(&z, 1, 0x1FF, 0);
    EXPECT_EQ(z, static_cast<uint8_t>((0x1FFu * 256) >> 8));

    uint8_t m[4] = {200, 200, 200, 50};
    R.mul_fill_32(m, 1, 0x00FFFFFF);
    EXPECT_EQ((Bytes{m, m + 4}), (Bytes{200, 200, 200, 50}));  // white leaves the picture
    R.mul_fill_32(m, 1, 0);
    EXPECT_EQ((Bytes{m, m + 4}), (Bytes{0, 0, 0, 50}));        // black clears it
    R.invert_32(m, 1);
    EXPECT_EQ((Bytes{m, m + 4}), (Bytes{255, 255, 255, 50}));
}

// The sprite draw modes byte by byte: add, multiply and lighten on the colour bytes only.
TEST(DrawReference, SpriteDrawModes) {
    const Kernels& k = scalar_kernels();
    struct Case {
        const char* what;
        void (*Kernels::*fn)(uint8_t*, const uint8_t*, size_t, int);
        uint8_t d, s;
        int t;
        uint8_t expected;
    };
    const Case cases[] = {
        {"add opaque saturates", &Kernels::add_32, 200, 100, 0, 255},
        {"add opaque", &Kernels::add_32, 10, 20, 0, 30},
        {"add at 128 adds 99 of 200", &Kernels::add_32, 0, 200, 128, 99},
        {"multiply opaque", &Kernels::multiply_32, 200, 127, 0, static_cast<uint8_t>((1 * 200 + 255 * ((200 * 128) >> 8)) >> 8)},
        {"multiply at 254 keeps almost all", &Kernels::multiply_32, 200, 0, 254, static_cast<uint8_t>((255 * 200 + 1 * ((200 * 1) >> 8)) >> 8)},
        {"lighten opaque takes the larger", &Kernels::lighten_32, 10, 90, 0, 90},
        {"lighten keeps a larger destination", &Kernels::lighten_32, 90, 10, 0, 90},
        {"lighten at 64", &Kernels::lighten_32, 10, 90, 64, static_cast<uint8_t>(((256 - 64) * 90 + 64 * 10) >> 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t d[4] = {c.d, c.d, c.d, 77}, s[4] = {c.s, c.s, c.s, 200};
        (k.*c.fn)(d, s, 1, c.t);
        EXPECT_EQ(d[0], c.expected);
        EXPECT_EQ(d[2], c.expected);
        EXPECT_EQ(d[3], 77) << "the fourth byte stays";
    }
}

TEST(DrawReference, MaskCombinations) {
    Bytes mask = {0, 100, 255, 255};
    Bytes zero(4, 0), full(4, 255);
    Bytes a = mask;
    R.mul_8(a.data(), zero.data(), 4);
    EXPECT_EQ(a, zero);  // opaque wherever either mask is opaque
    a = mask;
    R.mul_8(a.data(), full.data(), 4);
    EXPECT_EQ(a, mask);
    a = mask;
    R.rev_mul_8(a.data(), full.data(), 4);
    EXPECT_EQ(a, full);  // transparent wherever either is transparent
    a = mask;
    R.rev_mul_8(a.data(), zero.data(), 4);
    EXPECT_EQ(a, mask);
}

TEST(DrawReference, PlainCopiesBetweenFormats) {
    uint8_t pal[1024] = {};
    pal[4 * 9 + 0] = 1, pal[4 * 9 + 1] = 2, pal[4 * 9 + 2] = 3, pal[4 * 9 + 3] = 4;
    const uint8_t idx = 9;
    uint8_t d[4] = {0, 0, 0, 66};
    R.copy_pal_to_32(d, &idx, pal, 1);
    EXPECT_EQ((Bytes{d, d + 4}), (Bytes{1, 2, 3, 66}));
    uint8_t red = 0;
    R.copy_32_to_8(&red, d, 1);
    EXPECT_EQ(red, 3);
}

} // namespace
} // namespace tavrin::draw
