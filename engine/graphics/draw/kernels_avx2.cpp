// AVX2 versions of the copies and blends, compiled with a target attribute per function so the
// rest of the build needs no AVX2; avx2_kernels() offers them only when the processor has AVX2.
// The arithmetic is the SSE2 one on twice the width: bytes are widened within each 128-bit lane
// (unpacklo/unpackhi), so a later pack restores the original order without a permute. Kernels
// that gain little from the width (fills, masks) are shared with the SSE2 set.
#include "graphics/draw/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

// Functions with this attribute may use AVX2 although the build does not enable it; none may run
// before avx2_kernels() has checked the processor.
#define TAVRIN_AVX2 __attribute__((target("avx2")))

namespace tavrin::draw {

namespace {

// Row ends shorter than one vector go to the scalar reference, so any n works, 0 included.
const Kernels& ref() { return scalar_kernels(); }

TAVRIN_AVX2 __m256i load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TAVRIN_AVX2 void store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Reads eight transparency bytes as one word so a group of eight pixels can be tested with a
// single compare.
uint64_t word8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// For f in 1..256 the sum is at most 255 * 257 = 65535, so 16-bit lanes and a logical shift are
// exact; f = 256 gives d and f = 1 gives s.
TAVRIN_AVX2 __m256i lerp(__m256i d, __m256i s, __m256i f) {
    __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(257), f);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, f), _mm256_mullo_epi16(s, g)), 8);
}

// Unpacking stays inside each 128-bit lane: lo holds bytes 0-7 and 16-23, hi bytes 8-15 and 24-31,
// and f_lo and f_hi must follow that split.
TAVRIN_AVX2 __m256i lerp_bytes(__m256i d, __m256i s, __m256i f_lo, __m256i f_hi) {
    const __m256i z = _mm256_setzero_si256();
    __m256i lo = lerp(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(s, z), f_lo);
    __m256i hi = lerp(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(s, z), f_hi);
    return _mm256_packus_epi16(lo, hi);
}

// Eight paletted pixels as 32-bit pixels with the fourth byte cleared.
TAVRIN_AVX2 __m256i expand(const uint8_t* s, const uint8_t* pal) {
    // The gather reads the four-byte entry at pal + 4 * index for each of the eight widened
    // indices.
    __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pal), idx, 4);
    return _mm256_and_si256(e, _mm256_set1_epi32(0x00FFFFFF));
}

TAVRIN_AVX2 __m128i select128(__m128i mask, __m128i when, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, when), _mm_andnot_si128(mask, other));
}
// blendv picks by the top bit of each mask byte, so a 0xFF000000 mask takes only the fourth byte
// from `when`.
TAVRIN_AVX2 __m256i select(__m256i mask, __m256i when, __m256i other) {
    return _mm256_blendv_epi8(other, when, mask);
}

// Eight 16-bit factors (one per pixel) spread to the lanes of the pixels' widened bytes:
// low half (pixels 0, 1 | 4, 5) and high half (pixels 2, 3 | 6, 7). `fourth` gives the factor
// of each pixel's fourth byte.
struct Factors {
    __m256i lo, hi;
};
// Interleaving p (each factor twice) with q (factor, then fourth-byte factor) gives the lanes f,
// f, f, fourth for each pixel.
TAVRIN_AVX2 Factors spread(__m128i f, __m128i fourth) {
    __m256i p = _mm256_set_m128i(_mm_unpackhi_epi16(f, f), _mm_unpacklo_epi16(f, f));
    __m256i q = _mm256_set_m128i(_mm_unpackhi_epi16(f, fourth), _mm_unpacklo_epi16(f, fourth));
    return {_mm256_unpacklo_epi32(p, q), _mm256_unpackhi_epi32(p, q)};
}

// --- Copies and blends --------------------------------------------------------------------------

TAVRIN_AVX2 void blend_bytes(uint8_t* d, const uint8_t* s, size_t n, int t) {
    const __m256i f = _mm256_set1_epi16(static_cast<short>(t + 1));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) store(d + i, lerp_bytes(load(d + i), load(s + i), f, f));
    ref().blend_bytes(d + i, s + i, n - i, t);
}

TAVRIN_AVX2 void blend_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n, int t) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i keep = _mm256_set1_epi16(static_cast<short>(t + 1)), take = _mm256_set1_epi16(static_cast<short>(256 - t));
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i dv = load(d + 4 * i), sv = expand(s + i, pal);
        // Each product is shifted before the add, as the scalar tables do; the two parts sum to at
        // most 255, so the pack never saturates.
        __m256i lo = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, z), keep), 8),
                                      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, z), take), 8));
        __m256i hi = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, z), keep), 8),
                                      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, z), take), 8));
        // The fourth byte comes back from the destination, which the scalar version never writes.
        store(d + 4 * i, select(fourth, dv, _mm256_packus_epi16(lo, hi)));
    }
    ref().blend_pal_to_32(d + 4 * i, s + i, pal, n - i, t);
}

TAVRIN_AVX2 void alpha_32(uint8_t* d, const uint8_t* s, const uint8_t* a, size_t n, int t) {
    const __m128i z = _mm_setzero_si128();
    const __m128i add = _mm_set1_epi16(static_cast<short>(t + 1));
    const __m128i limit = _mm_set1_epi16(static_cast<short>(t == 0 ? 255 : 254)); // c > limit keeps
    const __m128i full = _mm_set1_epi16(256);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t aw = word8(a + i);
        // Eight bytes of 255 keep every pixel for any t.
        if (aw == ~uint64_t{0}) continue;
        // With t = 0 and all bytes 0, c = 1 everywhere, so the source is copied directly.
        if (aw == 0 && t == 0) {
            store(d + 4 * i, load(s + 4 * i));
            continue;
        }
        __m128i c = _mm_add_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), z), add);
        // Example: t = 10, a = 100 gives c = 111; a = 250 gives c = 261, replaced by 256.
        c = select128(_mm_cmpgt_epi16(c, limit), full, c);
        Factors f = spread(c, c);
        store(d + 4 * i, lerp_bytes(load(d + 4 * i), load(s + 4 * i), f.lo, f.hi));
    }
    ref().alpha_32(d + 4 * i, s + 4 * i, a + i, n - i, t);
}

TAVRIN_AVX2 void alpha_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* a, const uint8_t* pal, size_t n, int t) {
    const __m128i z = _mm_setzero_si128();
    const __m128i add = _mm_set1_epi16(static_cast<short>(t + 1));
    const __m128i one = _mm_set1_epi16(1), three = _mm_set1_epi16(3), full = _mm_set1_epi16(256);
    const __m128i limit = _mm_set1_epi16(254);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t aw = word8(a + i);
        if (aw == ~uint64_t{0}) continue;
        if (aw == 0 && t <= 1) { // b <= 2 everywhere: the palette colours, fourth bytes 0
            store(d + 4 * i, expand(s + i, pal));
            continue;
        }
        // Example: t = 0, a = 1 gives b = 2, a copy; a = 60 gives b = 61 on the colour bytes.
        __m128i b = _mm_add_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), z), add);
        b = select128(_mm_cmpgt_epi16(b, limit), full, b);
        __m128i copy = _mm_cmpgt_epi16(three, b); // b <= 2
        b = select128(copy, one, b);
        // Copied pixels use factor 1 on the fourth byte too, giving expand's 0; blended ones use
        // 256 there, keeping the destination's fourth byte.
        Factors f = spread(b, select128(copy, one, full));
        store(d + 4 * i, lerp_bytes(load(d + 4 * i), expand(s + i, pal), f.lo, f.hi));
    }
    ref().alpha_pal_to_32(d + 4 * i, s + i, a + i, pal, n - i, t);
}

TAVRIN_AVX2 void copy_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n) {
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    // The AND keeps only the destination's fourth byte and expand has cleared the palette's, so
    // the OR joins them.
    for (; i + 8 <= n; i += 8)
        store(d + 4 * i, _mm256_or_si256(_mm256_and_si256(load(d + 4 * i), fourth), expand(s + i, pal)));
    ref().copy_pal_to_32(d + 4 * i, s + i, pal, n - i);
}

TAVRIN_AVX2 void copy_32_to_8(uint8_t* d, const uint8_t* s, size_t n) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    // After the two packs the groups of four pixels sit in the order 0, 2, 4, 6, 1, 3, 5, 7; this
    // permutation restores them.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i r[4];
        // Byte 2 (red) of each pixel moves to the low byte of its lane; values up to 255 pass both
        // saturating packs unchanged.
        for (int k = 0; k < 4; ++k) r[k] = _mm256_and_si256(_mm256_srli_epi32(load(s + 4 * (i + 8 * k)), 16), low);
        __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
        store(d + i, _mm256_permutevar8x32_epi32(packed, order));
    }
    ref().copy_32_to_8(d + i, s + 4 * i, n - i);
}

// Example: 0x00112233 (red 0x33, blue 0x11) becomes 0x00332211, stored as bytes 0x11, 0x22, 0x33,
// 0.
uint32_t colour_pixel(uint32_t colour) {
    return ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
}

TAVRIN_AVX2 void tint_32(uint8_t* d, size_t n, uint32_t colour, int level) {
    const __m256i z = _mm256_setzero_si256();
    const short f = static_cast<short>(tint_factor(level));
    // Factor 256 keeps each fourth byte exactly against the colour pixel's fourth byte of 0.
    const __m256i fv = _mm256_setr_epi16(f, f, f, 256, f, f, f, 256, f, f, f, 256, f, f, f, 256);
    // Each 128-bit lane gets two widened copies of the colour pixel, so c serves both the low and
    // the high halves.
    const __m256i c = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(colour_pixel(colour))), z);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i dv = load(d + 4 * i);
        store(d + 4 * i, _mm256_packus_epi16(lerp(_mm256_unpacklo_epi8(dv, z), c, fv), lerp(_mm256_unpackhi_epi8(dv, z), c, fv)));
    }
    ref().tint_32(d + 4 * i, n - i, colour, level);
}

TAVRIN_AVX2 void tint_8(uint8_t* d, size_t n, uint32_t colour, int level) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i f = _mm256_set1_epi16(static_cast<short>(tint_factor(level)));
    // The kept bits 8-15 of the sum depend only on the low 16 bits of the colour and of the
    // products, so wrapping lanes match the reference.
    const __m256i c = _mm256_set1_epi16(static_cast<short>(colour & 0xFFFF));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i dv = load(d + i);
        store(d + i, _mm256_packus_epi16(lerp(_mm256_unpacklo_epi8(dv, z), c, f), lerp(_mm256_unpackhi_epi8(dv, z), c, f)));
    }
    ref().tint_8(d + i, n - i, colour, level);
}

TAVRIN_AVX2 void fill_32(uint8_t* d, size_t n, uint32_t colour) {
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(colour_pixel(colour)));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) store(d + 4 * i, _mm256_or_si256(_mm256_and_si256(load(d + 4 * i), fourth), c));
    ref().fill_32(d + 4 * i, n - i, colour);
}

} // namespace

const Kernels* avx2_kernels() {
    const Kernels* base = sse2_kernels();
    // The reused entries come from the SSE2 set, so without it there is no AVX2 set.
    if (!base || !__builtin_cpu_supports("avx2")) return nullptr;
    // Built once; entries follow the field order of Kernels. mul_fill_32, invert_32, the masks and
    // the sprite modes come from the SSE2 set, whose multiply_32 is the scalar one.
    static const Kernels kAvx2{
        "avx2",  blend_bytes, blend_pal_to_32, alpha_32,          alpha_pal_to_32, copy_pal_to_32, copy_32_to_8,
        fill_32, tint_32,     tint_8,          base->mul_fill_32, base->invert_32, base->mul_8,    base->rev_mul_8,
        base->add_32, base->multiply_32, base->lighten_32,
    };
    return &kAvx2;
}

} // namespace tavrin::draw

#else

namespace tavrin::draw {
// Off x86 this always returns null, so select_kernels falls through to the other sets.
const Kernels* avx2_kernels() { return nullptr; }
} // namespace tavrin::draw

#endif
