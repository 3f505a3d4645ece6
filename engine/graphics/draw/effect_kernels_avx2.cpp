// AVX2 versions of the effect kernels, compiled with a target attribute per function so the rest
// of the build needs no AVX2; avx2_effect_kernels() offers them only when the processor has it.
// The arithmetic is the SSE2 one on eight pixels; every widening stays within 128-bit lanes so
// the final packs restore the pixel order. The byte table lookup splits the table into sixteen
// 16-byte parts for the byte shuffle. The scaler's 32-bit resampling reads each output pixel's two
// neighbouring source pixels with one 8-byte load, two pixels a vector, and pairs their bytes by a
// byte shuffle (gathers measured slower); pairs that are not neighbours (a row's last pixel) go to
// the SSE2 version. The 8-bit resampling keeps the SSE2 version.
#include "graphics/draw/effect_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define TAVRIN_AVX2 __attribute__((target("avx2")))

namespace tavrin::draw {

namespace {

const EffectKernels& ref() { return scalar_effect_kernels(); }

TAVRIN_AVX2 __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
TAVRIN_AVX2 void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

TAVRIN_AVX2 void blend_rows(uint8_t* d, const uint8_t* current, const uint8_t* next, size_t n, int t) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i f = _mm256_set1_epi16(static_cast<short>(t + 1)), g = _mm256_set1_epi16(static_cast<short>(256 - t));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i c = load(current + i), x = load(next + i);
        __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, z), f), _mm256_mullo_epi16(_mm256_unpacklo_epi8(c, z), g)), 8);
        __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, z), f), _mm256_mullo_epi16(_mm256_unpackhi_epi8(c, z), g)), 8);
        store(d + i, _mm256_packus_epi16(lo, hi));
    }
    ref().blend_rows(d + i, current + i, next + i, n - i, t);
}

// Output pixels k and k + 1 of a group: source pixels a[k], a[k] + 1 in the low lane and a[k + 1],
// a[k + 1] + 1 in the high lane, their bytes paired per channel as 16-bit values, weighed.
TAVRIN_AVX2 __m256i resample_two(const uint8_t* row, const int32_t* a, __m256i pairing, __m256i weights) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * static_cast<size_t>(a[0])));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * static_cast<size_t>(a[1])));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(both, pairing), weights), 14);
}

TAVRIN_AVX2 void resample_32(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f, size_t n) {
    // Bytes 0..3 of the first pixel with bytes 4..7 (the second) as 16-bit pairs; -1 gives zero.
    const __m256i pairing = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                             0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i one = _mm256_set1_epi32(1), full = _mm256_set1_epi32(16384);
    const __m256i spread[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                               _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    // After the packs the pixels stand 0 2 4 6 | 1 3 5 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const EffectKernels* sse2 = sse2_effect_kernels();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i va = load(a + i), vb = load(b + i);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_add_epi32(va, one), vb)) != -1) {
            sse2->resample_32(out + 4 * i, row, a + i, b + i, f + i, 8);
            continue;
        }
        const __m256i g = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i)));
        const __m256i w = _mm256_or_si256(_mm256_sub_epi32(full, g), _mm256_slli_epi32(g, 16));
        __m256i r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = resample_two(row, a + i + 2 * k, pairing, _mm256_permutevar8x32_epi32(w, spread[k]));
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
        store(out + 4 * i, _mm256_permutevar8x32_epi32(packed, order));
    }
    sse2->resample_32(out + 4 * i, row, a + i, b + i, f + i, n - i);
}

TAVRIN_AVX2 __m256i pair(int low, int high) { return _mm256_set1_epi32((low & 0xFFFF) | (high << 16)); }

TAVRIN_AVX2 void sepia_32(uint8_t* d, size_t n, uint32_t dark, uint32_t light, int level) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const int shift[3] = {16, 8, 0};
    __m256i tone[3];
    for (int k = 0; k < 3; ++k) tone[k] = pair(static_cast<int>((light >> shift[k]) & 0xFF), static_cast<int>((dark >> shift[k]) & 0xFF));
    const __m256i keep = pair(level + 1, 256 - level);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i p = load(d + 4 * i);
        __m256i c[3] = {_mm256_and_si256(p, byte), _mm256_and_si256(_mm256_srli_epi32(p, 8), byte),
                        _mm256_and_si256(_mm256_srli_epi32(p, 16), byte)};
        __m256i y = _mm256_add_epi32(c[0], _mm256_add_epi32(_mm256_slli_epi32(c[1], 2), _mm256_slli_epi32(c[2], 1)));
        __m256i weights = _mm256_or_si256(_mm256_add_epi32(y, _mm256_set1_epi32(1)),
                                          _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(2048), y), 16));
        __m256i result = _mm256_and_si256(p, fourth);
        for (int k = 0; k < 3; ++k) {
            __m256i toned = _mm256_srli_epi32(_mm256_madd_epi16(weights, tone[k]), 11);
            if (level >= 0) toned = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_or_si256(c[k], _mm256_slli_epi32(toned, 16)), keep), 8);
            result = _mm256_or_si256(result, _mm256_slli_epi32(toned, 8 * k));
        }
        store(d + 4 * i, result);
    }
    ref().sepia_32(d + 4 * i, n - i, dark, light, level);
}

TAVRIN_AVX2 __m256i div255(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

TAVRIN_AVX2 __m256i overlay_lanes(__m256i g, __m256i e) {
    __m256i ge = _mm256_mullo_epi16(g, e);
    __m256i low = div255(_mm256_slli_epi16(ge, 1));
    __m256i high = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_sub_epi16(_mm256_add_epi16(g, e), div255(ge)), 1), _mm256_set1_epi16(255));
    return _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi16(g, _mm256_set1_epi16(127)));
}

TAVRIN_AVX2 void overlay_32(uint8_t* d, size_t n, uint32_t colour) {
    const __m256i z = _mm256_setzero_si256();
    const uint32_t pixel = ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
    const __m256i e = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(pixel)), z);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i p = load(d + 4 * i);
        __m256i r = _mm256_packus_epi16(overlay_lanes(_mm256_unpacklo_epi8(p, z), e), overlay_lanes(_mm256_unpackhi_epi8(p, z), e));
        store(d + 4 * i, _mm256_blendv_epi8(r, p, fourth));
    }
    ref().overlay_32(d + 4 * i, n - i, colour);
}

TAVRIN_AVX2 void lookup_8(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table) {
    __m256i part[16];
    for (int h = 0; h < 16; ++h) part[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v = load(s + i);
        __m256i lo = _mm256_and_si256(v, nibble), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        __m256i r = _mm256_setzero_si256();
        for (int h = 0; h < 16; ++h) {
            __m256i hit = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(static_cast<char>(h)));
            r = _mm256_or_si256(r, _mm256_and_si256(hit, _mm256_shuffle_epi8(part[h], lo)));
        }
        store(d + i, r);
    }
    ref().lookup_8(d + i, s + i, n - i, table);
}

} // namespace

const EffectKernels* avx2_effect_kernels() {
    const EffectKernels* base = sse2_effect_kernels();
    if (!base || !__builtin_cpu_supports("avx2")) return nullptr;
    static const EffectKernels kAvx2{"avx2", resample_32, base->resample_8, blend_rows, sepia_32, overlay_32, lookup_8};
    return &kAvx2;
}

} // namespace tavrin::draw

#else

namespace tavrin::draw {
const EffectKernels* avx2_effect_kernels() { return nullptr; }
} // namespace tavrin::draw

#endif
