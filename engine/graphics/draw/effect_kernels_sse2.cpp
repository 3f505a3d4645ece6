// SSE2 versions of the effect kernels. The scaler's resampling pairs the two source bytes of each
// output byte with their two weights for one multiply-add into 32-bit lanes, where the products
// (at most 255 * 16384) fit exactly. The duotone does the same with the luminance weights. The
// overlay works on 16-bit lanes, dividing by 255 with the exact multiply-high identity
// x div 255 = (x * 0x8081) >> 23 for every 16-bit x. Row ends go to the scalar reference.
// Table lookups stay scalar here: SSE2 has no byte shuffle.
#include "graphics/draw/effect_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace tavrin::draw {

namespace {

const EffectKernels& ref() { return scalar_effect_kernels(); }

int32_t word(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
__m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four 32-bit lanes of weight pairs (16384 - f) | f << 16 from four fractions.
__m128i weight_pairs(const uint16_t* f) {
    __m128i g = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)), _mm_setzero_si128());
    __m128i h = _mm_sub_epi32(_mm_set1_epi32(16384), g);
    return _mm_or_si128(h, _mm_slli_epi32(g, 16));
}

// One output pixel from an 8-byte load holding source pixels k and k + 1: their bytes paired per
// channel, widened and weighed by the pixel's weight pair.
__m128i resample_neighbours(const uint8_t* p, __m128i weights) {
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(q, _mm_srli_si128(q, 4)), _mm_setzero_si128()), weights), 14);
}

void resample_32(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f, size_t n) {
    const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i w = weight_pairs(f + i);
        __m128i r0, r1, r2, r3;
        const __m128i va = load(a + i), vb = load(b + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_add_epi32(va, one), vb)) == 0xFFFF) {
            // The usual case: each pair is two neighbours, read with one load.
            r0 = resample_neighbours(row + 4 * static_cast<size_t>(a[i]), _mm_shuffle_epi32(w, 0x00));
            r1 = resample_neighbours(row + 4 * static_cast<size_t>(a[i + 1]), _mm_shuffle_epi32(w, 0x55));
            r2 = resample_neighbours(row + 4 * static_cast<size_t>(a[i + 2]), _mm_shuffle_epi32(w, 0xAA));
            r3 = resample_neighbours(row + 4 * static_cast<size_t>(a[i + 3]), _mm_shuffle_epi32(w, 0xFF));
        } else {
            __m128i pa = _mm_setr_epi32(word(row + 4 * static_cast<size_t>(a[i])), word(row + 4 * static_cast<size_t>(a[i + 1])),
                                        word(row + 4 * static_cast<size_t>(a[i + 2])), word(row + 4 * static_cast<size_t>(a[i + 3])));
            __m128i pb = _mm_setr_epi32(word(row + 4 * static_cast<size_t>(b[i])), word(row + 4 * static_cast<size_t>(b[i + 1])),
                                        word(row + 4 * static_cast<size_t>(b[i + 2])), word(row + 4 * static_cast<size_t>(b[i + 3])));
            // Bytes of a and b interleaved, then widened: (a, b) pairs per channel, one pixel a vector.
            __m128i lo = _mm_unpacklo_epi8(pa, pb), hi = _mm_unpackhi_epi8(pa, pb);
            r0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(lo, z), _mm_shuffle_epi32(w, 0x00)), 14);
            r1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(lo, z), _mm_shuffle_epi32(w, 0x55)), 14);
            r2 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(hi, z), _mm_shuffle_epi32(w, 0xAA)), 14);
            r3 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(hi, z), _mm_shuffle_epi32(w, 0xFF)), 14);
        }
        store(out + 4 * i, _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
    }
    ref().resample_32(out + 4 * i, row, a + i, b + i, f + i, n - i);
}

void resample_8(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i r[2];
        for (int half = 0; half < 2; ++half) {
            const size_t j = i + 4 * static_cast<size_t>(half);
            __m128i pairs = _mm_setr_epi16(row[a[j]], row[b[j]], row[a[j + 1]], row[b[j + 1]], row[a[j + 2]], row[b[j + 2]],
                                           row[a[j + 3]], row[b[j + 3]]);
            r[half] = _mm_srli_epi32(_mm_madd_epi16(pairs, weight_pairs(f + j)), 14);
        }
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    ref().resample_8(out + i, row, a + i, b + i, f + i, n - i);
}

// (t + 1) * next + (256 - t) * current fits 16-bit lanes exactly (at most 257 * 255).
void blend_rows(uint8_t* d, const uint8_t* current, const uint8_t* next, size_t n, int t) {
    const __m128i z = _mm_setzero_si128();
    const __m128i f = _mm_set1_epi16(static_cast<short>(t + 1)), g = _mm_set1_epi16(static_cast<short>(256 - t));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i c = load(current + i), x = load(next + i);
        __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, z), f), _mm_mullo_epi16(_mm_unpacklo_epi8(c, z), g)), 8);
        __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, z), f), _mm_mullo_epi16(_mm_unpackhi_epi8(c, z), g)), 8);
        store(d + i, _mm_packus_epi16(lo, hi));
    }
    ref().blend_rows(d + i, current + i, next + i, n - i, t);
}

// A pair of 16-bit weights in each 32-bit lane: low * x + high * y by one multiply-add.
__m128i pair(int low, int high) { return _mm_set1_epi32((low & 0xFFFF) | (high << 16)); }

void sepia_32(uint8_t* d, size_t n, uint32_t dark, uint32_t light, int level) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    // Per channel (blue, green, red): (Y + 1) * light + (2048 - Y) * dark.
    const int shift[3] = {16, 8, 0};
    __m128i tone[3];
    for (int k = 0; k < 3; ++k) tone[k] = pair(static_cast<int>((light >> shift[k]) & 0xFF), static_cast<int>((dark >> shift[k]) & 0xFF));
    const __m128i keep = pair(level + 1, 256 - level);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i p = load(d + 4 * i);
        __m128i c[3] = {_mm_and_si128(p, byte), _mm_and_si128(_mm_srli_epi32(p, 8), byte), _mm_and_si128(_mm_srli_epi32(p, 16), byte)};
        __m128i y = _mm_add_epi32(c[0], _mm_add_epi32(_mm_slli_epi32(c[1], 2), _mm_slli_epi32(c[2], 1)));
        __m128i weights = _mm_or_si128(_mm_add_epi32(y, _mm_set1_epi32(1)), _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(2048), y), 16));
        __m128i result = _mm_and_si128(p, fourth);
        for (int k = 0; k < 3; ++k) {
            __m128i toned = _mm_srli_epi32(_mm_madd_epi16(weights, tone[k]), 11);
            if (level >= 0) toned = _mm_srli_epi32(_mm_madd_epi16(_mm_or_si128(c[k], _mm_slli_epi32(toned, 16)), keep), 8);
            result = _mm_or_si128(result, _mm_slli_epi32(toned, 8 * k));
        }
        store(d + 4 * i, result);
    }
    ref().sepia_32(d + 4 * i, n - i, dark, light, level);
}

// x div 255 for 16-bit lanes.
__m128i div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7); }

__m128i overlay_lanes(__m128i g, __m128i e) {
    __m128i ge = _mm_mullo_epi16(g, e); // at most 65025
    __m128i low = div255(_mm_slli_epi16(ge, 1)); // exact where g < 128 (2ge <= 64770); other lanes are not used
    __m128i high = _mm_sub_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_add_epi16(g, e), div255(ge)), 1), _mm_set1_epi16(255));
    __m128i is_high = _mm_cmpgt_epi16(g, _mm_set1_epi16(127));
    return _mm_or_si128(_mm_and_si128(is_high, high), _mm_andnot_si128(is_high, low));
}

void overlay_32(uint8_t* d, size_t n, uint32_t colour) {
    const __m128i z = _mm_setzero_si128();
    const uint32_t pixel = ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
    const __m128i e = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(pixel)), z);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i p = load(d + 4 * i);
        __m128i r = _mm_packus_epi16(overlay_lanes(_mm_unpacklo_epi8(p, z), e), overlay_lanes(_mm_unpackhi_epi8(p, z), e));
        store(d + 4 * i, _mm_or_si128(_mm_and_si128(p, fourth), _mm_andnot_si128(fourth, r)));
    }
    ref().overlay_32(d + 4 * i, n - i, colour);
}

} // namespace

const EffectKernels* sse2_effect_kernels() {
    static const EffectKernels kSse2{"sse2", resample_32, resample_8, blend_rows, sepia_32, overlay_32, ref().lookup_8};
    return &kSse2;
}

} // namespace tavrin::draw

#else

namespace tavrin::draw {
const EffectKernels* sse2_effect_kernels() { return nullptr; }
} // namespace tavrin::draw

#endif
