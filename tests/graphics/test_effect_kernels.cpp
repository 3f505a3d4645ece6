// Every vector effect kernel gives the same bytes as its scalar reference over all byte values:
// every pair of source bytes at the scaler's fractions, every colour under the duotone, every
// base and colour byte of the overlay, every index of a table. Rows start unaligned and end in
// odd widths so the scalar tails take part.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/draw/effect_kernels.h"

namespace tavrin::draw {
namespace {

using Bytes = std::vector<uint8_t>;

struct KernelSet {
    const char* name;
    const EffectKernels* k;
};
void PrintTo(const KernelSet& set, std::ostream* os) { *os << set.name; }

std::vector<KernelSet> vector_sets() {
    std::vector<KernelSet> sets;
    if (sse2_effect_kernels()) sets.push_back({"sse2", sse2_effect_kernels()});
    if (avx2_effect_kernels()) sets.push_back({"avx2", avx2_effect_kernels()});
    return sets;
}

class VectorEffectKernels : public ::testing::TestWithParam<KernelSet> {
protected:
    const EffectKernels& ref = scalar_effect_kernels();
    const EffectKernels& vec = *GetParam().k;
    std::mt19937 rng{4242};
};

TEST_P(VectorEffectKernels, ResamplingMatchesForEveryBytePairAndFraction) {
    // Source row: every byte pair (x, y) sits at pixels 2i and 2i + 1 of a 32-bit row whose four
    // channels carry x, y, and two rotations of them; the 8-bit row holds the same bytes.
    const size_t pairs = 256 * 256;
    Bytes row32(4 * 2 * pairs), row8(2 * pairs);
    for (size_t p = 0; p < pairs; ++p) {
        uint8_t x = static_cast<uint8_t>(p >> 8), y = static_cast<uint8_t>(p);
        uint8_t a[4] = {x, y, static_cast<uint8_t>(x + 85), static_cast<uint8_t>(y ^ 0x5A)};
        uint8_t b[4] = {y, x, static_cast<uint8_t>(y + 170), static_cast<uint8_t>(x ^ 0xA5)};
        for (int k = 0; k < 4; ++k) row32[8 * p + k] = a[k], row32[8 * p + 4 + k] = b[k];
        row8[2 * p] = x, row8[2 * p + 1] = y;
    }
    const uint16_t fixed[] = {0, 1, 63, 64, 65, 8191, 8192, 16320, 16383};
    for (int round = 0; round < 10; ++round) {
        // Every pair once per round, each with a fraction from the fixed list or at random, and
        // every fraction 0..16383 over the rounds.
        const size_t n = pairs - 3 + static_cast<size_t>(round % 3); // odd counts for the tails
        std::vector<int32_t> a(n), b(n);
        std::vector<uint16_t> f(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = static_cast<int32_t>(2 * i), b[i] = static_cast<int32_t>(2 * i + 1);
            // Odd rounds also have pairs that are not neighbours (a row's last pixel pairs with
            // itself), spread so that some groups of four mix both kinds.
            if (round % 2 == 1 && i % 13 == 5) b[i] = a[i];
            f[i] = round == 0 ? fixed[i % 9] : static_cast<uint16_t>((i + 16384 * round) % 16384 ^ (rng() & 1));
        }
        Bytes want(4 * n + 5), got(4 * n + 5);
        ref.resample_32(want.data() + 1, row32.data(), a.data(), b.data(), f.data(), n);
        vec.resample_32(got.data() + 1, row32.data(), a.data(), b.data(), f.data(), n);
        ASSERT_EQ(got, want) << "resample_32 round " << round;
        Bytes want8(n + 3), got8(n + 3);
        ref.resample_8(want8.data() + 1, row8.data(), a.data(), b.data(), f.data(), n);
        vec.resample_8(got8.data() + 1, row8.data(), a.data(), b.data(), f.data(), n);
        ASSERT_EQ(got8, want8) << "resample_8 round " << round;
    }
}

TEST_P(VectorEffectKernels, RowBlendMatchesForEveryBytePairAndWeight) {
    // Every (current, next) byte pair under every weight.
    const size_t n = 256 * 256 + 5;
    Bytes current(n + 1), next(n + 1);
    for (size_t i = 0; i < n; ++i) current[1 + i] = static_cast<uint8_t>(i >> 8), next[1 + i] = static_cast<uint8_t>(i);
    for (int t = 0; t <= 255; ++t) {
        Bytes want(n + 2, 7), got(n + 2, 7);
        ref.blend_rows(want.data() + 1, current.data() + 1, next.data() + 1, n, t);
        vec.blend_rows(got.data() + 1, current.data() + 1, next.data() + 1, n, t);
        ASSERT_EQ(got, want) << "weight " << t;
    }
}

TEST_P(VectorEffectKernels, SepiaMatchesForEveryColour) {
    // All 2^24 colours once without a level (in chunks); then every level over every value of
    // each channel.
    const size_t chunk = size_t{1} << 18;
    Bytes all(4 * chunk + 3);
    for (uint32_t first = 0; first < (1u << 24); first += chunk) {
        for (uint32_t c = 0; c < chunk; ++c) {
            uint32_t v = (first + c) | ((first + c) * 2654435761u & 0xFF000000u);
            std::memcpy(all.data() + 1 + 4 * size_t{c}, &v, 4);
        }
        Bytes want = all, got = all;
        ref.sepia_32(want.data() + 1, chunk, 0x102030, 0xF0E0D0, -1);
        vec.sepia_32(got.data() + 1, chunk, 0x102030, 0xF0E0D0, -1);
        ASSERT_TRUE(got == want) << "sepia without a level, colours from " << first;
    }
    const size_t n = 256 * 3 + 5;
    Bytes row(4 * n + 1);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 256; ++i) row[1 + 4 * i] = row[1 + 4 * (256 + i) + 1] = row[1 + 4 * (512 + i) + 2] = static_cast<uint8_t>(i);
    for (int level = 0; level <= 255; ++level) {
        uint32_t dark = rng(), light = rng();
        Bytes w = row, g = row;
        ref.sepia_32(w.data() + 1, n, dark, light, level);
        vec.sepia_32(g.data() + 1, n, dark, light, level);
        ASSERT_EQ(g, w) << "sepia level " << level;
    }
}

TEST_P(VectorEffectKernels, OverlayMatchesForEveryBaseAndColourByte) {
    // Each row holds every base byte in every channel (and random fourth bytes).
    const size_t n = 256 + 3;
    Bytes row(4 * n + 1);
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) row[1 + 4 * i + k] = static_cast<uint8_t>(k == 3 ? rng() : i * (2 * k + 1) + k);
    for (uint32_t e = 0; e < 256; ++e) {
        uint32_t colour = e | ((255 - e) << 8) | (((e * 7) & 0xFF) << 16) | 0xAB000000u;
        Bytes w = row, g = row;
        ref.overlay_32(w.data() + 1, n, colour);
        vec.overlay_32(g.data() + 1, n, colour);
        ASSERT_EQ(g, w) << "overlay colour byte " << e;
    }
}

TEST_P(VectorEffectKernels, TableLookupsMatchForEveryIndex) {
    const size_t n = 256 * 4 + 7;
    Bytes s(n + 1);
    for (size_t i = 0; i < n; ++i) s[1 + i] = static_cast<uint8_t>(i * 37);
    for (int round = 0; round < 8; ++round) {
        uint8_t table[256];
        for (auto& t : table) t = static_cast<uint8_t>(rng());
        Bytes w(n + 2, 9), g(n + 2, 9);
        ref.lookup_8(w.data() + 1, s.data() + 1, n, table);
        vec.lookup_8(g.data() + 1, s.data() + 1, n, table);
        ASSERT_EQ(g, w);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, VectorEffectKernels, ::testing::ValuesIn(vector_sets()),
                         [](const ::testing::TestParamInfo<KernelSet>& info) { return std::string(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorEffectKernels);

// The references against the formulas' documented values.
TEST(EffectKernelReference, EndValues) {
    const EffectKernels& k = scalar_effect_kernels();
    uint8_t px[4] = {255, 255, 255, 17};
    k.sepia_32(px, 1, 0, 0xFFFFFF, -1);
    EXPECT_EQ(px[0], 222);
    EXPECT_EQ(px[3], 17);
    uint8_t o[8] = {0, 0, 0, 1, 255, 255, 255, 2};
    k.overlay_32(o, 2, 0x808080);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[4], 255);
    EXPECT_EQ(o[7], 2);
    uint8_t row[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    int32_t a = 0, b = 1;
    uint16_t f = 8192;
    uint8_t out[4];
    k.resample_32(out, row, &a, &b, &f, 1);
    EXPECT_EQ(out[0], 127); // (255 * 8192) >> 14
}

} // namespace
} // namespace tavrin::draw
