// SSE2 versions of the row kernels. Bytes are widened to 16-bit lanes, where every formula of
// the drawing operations fits exactly: (d * f + s * (257 - f)) >> 8 with f in 1..256 never
// exceeds 65535. Row ends shorter than one vector go to the scalar reference.
#include "graphics/draw/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace tavrin::draw {

namespace {

const Kernels& ref() { return scalar_kernels(); }

__m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i load32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// (d * f + s * (257 - f)) >> 8 on 16-bit lanes.
__m128i lerp(__m128i d, __m128i s, __m128i f) {
    __m128i g = _mm_sub_epi16(_mm_set1_epi16(257), f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, f), _mm_mullo_epi16(s, g)), 8);
}

// Sixteen bytes d and s blended with the factors of their low and high eight lanes.
__m128i lerp_bytes(__m128i d, __m128i s, __m128i f_lo, __m128i f_hi) {
    const __m128i z = _mm_setzero_si128();
    __m128i lo = lerp(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), f_lo);
    __m128i hi = lerp(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), f_hi);
    return _mm_packus_epi16(lo, hi);
}

// Four paletted pixels as 32-bit pixels with the fourth byte cleared.
__m128i expand(const uint8_t* s, const uint8_t* pal) {
    uint32_t e[4];
    for (int k = 0; k < 4; ++k) e[k] = word(pal + 4 * s[k]) & 0x00FFFFFFu;
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
}

// Chooses `when` in the lanes where mask is set, else `other`.
__m128i select(__m128i mask, __m128i when, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, when), _mm_andnot_si128(mask, other));
}

// --- Copies and blends --------------------------------------------------------------------------

void blend_bytes(uint8_t* d, const uint8_t* s, size_t n, int t) {
    const __m128i f = _mm_set1_epi16(static_cast<short>(t + 1));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) store(d + i, lerp_bytes(load(d + i), load(s + i), f, f));
    ref().blend_bytes(d + i, s + i, n - i, t);
}

void blend_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n, int t) {
    const __m128i z = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(t + 1)), take = _mm_set1_epi16(static_cast<short>(256 - t));
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i dv = load(d + 4 * i), sv = expand(s + i, pal);
        __m128i lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, z), keep), 8),
                                   _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, z), take), 8));
        __m128i hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, z), keep), 8),
                                   _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, z), take), 8));
        store(d + 4 * i, select(fourth, dv, _mm_packus_epi16(lo, hi)));
    }
    ref().blend_pal_to_32(d + 4 * i, s + i, pal, n - i, t);
}

// Per pixel c = a + t + 1, where c >= limit means "keep the destination" and becomes 256, which
// the blend formula turns into d exactly; c = 1 turns it into s exactly.
void alpha_32(uint8_t* d, const uint8_t* s, const uint8_t* a, size_t n, int t) {
    const __m128i z = _mm_setzero_si128();
    const __m128i add = _mm_set1_epi16(static_cast<short>(t + 1));
    const __m128i limit = _mm_set1_epi16(static_cast<short>(t == 0 ? 255 : 254)); // c > limit keeps
    const __m128i full = _mm_set1_epi16(256);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t aw = word(a + i);
        if (aw == 0xFFFFFFFFu) continue;
        if (aw == 0 && t == 0) {
            store(d + 4 * i, load(s + 4 * i));
            continue;
        }
        __m128i c = _mm_add_epi16(_mm_unpacklo_epi8(load32(a + i), z), add);
        c = select(_mm_cmpgt_epi16(c, limit), full, c);
        __m128i p = _mm_unpacklo_epi16(c, c);
        store(d + 4 * i, lerp_bytes(load(d + 4 * i), load(s + 4 * i), _mm_unpacklo_epi32(p, p), _mm_unpackhi_epi32(p, p)));
    }
    ref().alpha_32(d + 4 * i, s + 4 * i, a + i, n - i, t);
}

// Per pixel b = a + t + 1: b >= 255 keeps the destination (factor 256), b <= 2 takes the palette
// entry with a fourth byte of 0 (factor 1 on all four bytes); between, the colour bytes blend
// with b and the fourth byte stays (factor 256 against a source byte of 0).
void alpha_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* a, const uint8_t* pal, size_t n, int t) {
    const __m128i z = _mm_setzero_si128();
    const __m128i add = _mm_set1_epi16(static_cast<short>(t + 1));
    const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2), full = _mm_set1_epi16(256);
    const __m128i limit = _mm_set1_epi16(254);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t aw = word(a + i);
        if (aw == 0xFFFFFFFFu) continue;
        if (aw == 0 && t <= 1) { // b <= 2 everywhere: the palette colours, fourth bytes 0
            store(d + 4 * i, expand(s + i, pal));
            continue;
        }
        __m128i b = _mm_add_epi16(_mm_unpacklo_epi8(load32(a + i), z), add);
        b = select(_mm_cmpgt_epi16(b, limit), full, b);
        __m128i copy = _mm_cmpgt_epi16(_mm_add_epi16(two, one), b); // b <= 2
        b = select(copy, one, b);
        __m128i v = select(copy, one, full);
        __m128i p = _mm_unpacklo_epi16(b, b), q = _mm_unpacklo_epi16(b, v);
        store(d + 4 * i, lerp_bytes(load(d + 4 * i), expand(s + i, pal), _mm_unpacklo_epi32(p, q), _mm_unpackhi_epi32(p, q)));
    }
    ref().alpha_pal_to_32(d + 4 * i, s + i, a + i, pal, n - i, t);
}

void copy_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n) {
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) store(d + 4 * i, _mm_or_si128(_mm_and_si128(load(d + 4 * i), fourth), expand(s + i, pal)));
    ref().copy_pal_to_32(d + 4 * i, s + i, pal, n - i);
}

void copy_32_to_8(uint8_t* d, const uint8_t* s, size_t n) {
    const __m128i low = _mm_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i r[4];
        for (int k = 0; k < 4; ++k) r[k] = _mm_and_si128(_mm_srli_epi32(load(s + 4 * (i + 4 * k)), 16), low);
        store(d + i, _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3])));
    }
    ref().copy_32_to_8(d + i, s + 4 * i, n - i);
}

// --- Fills ---------------------------------------------------------------------------------------

// The colour bytes of a script colour as one 32-bit pixel with a fourth byte of 0.
uint32_t colour_pixel(uint32_t colour) {
    return ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
}


void fill_32(uint8_t* d, size_t n, uint32_t colour) {
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour_pixel(colour)));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) store(d + 4 * i, _mm_or_si128(_mm_and_si128(load(d + 4 * i), fourth), c));
    ref().fill_32(d + 4 * i, n - i, colour);
}

void tint_32(uint8_t* d, size_t n, uint32_t colour, int level) {
    const __m128i z = _mm_setzero_si128();
    const short f = static_cast<short>(tint_factor(level));
    const __m128i fv = _mm_setr_epi16(f, f, f, 256, f, f, f, 256);
    const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour_pixel(colour))), z);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i dv = load(d + 4 * i);
        store(d + 4 * i, _mm_packus_epi16(lerp(_mm_unpacklo_epi8(dv, z), c, fv), lerp(_mm_unpackhi_epi8(dv, z), c, fv)));
    }
    ref().tint_32(d + 4 * i, n - i, colour, level);
}

void tint_8(uint8_t* d, size_t n, uint32_t colour, int level) {
    // Only the low 16 bits of the colour reach bits 8-15 of the sum, so 16-bit lanes that wrap
    // give the same bytes as the full-width reference.
    const __m128i z = _mm_setzero_si128();
    const __m128i f = _mm_set1_epi16(static_cast<short>(tint_factor(level)));
    const __m128i c = _mm_set1_epi16(static_cast<short>(colour & 0xFFFF));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i dv = load(d + i);
        store(d + i, _mm_packus_epi16(lerp(_mm_unpacklo_epi8(dv, z), c, f), lerp(_mm_unpackhi_epi8(dv, z), c, f)));
    }
    ref().tint_8(d + i, n - i, colour, level);
}

void mul_fill_32(uint8_t* d, size_t n, uint32_t colour) {
    const __m128i z = _mm_setzero_si128();
    // Factors component + 1 on the colour bytes and 256 (unchanged) on the fourth.
    __m128i f = _mm_add_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour_pixel(colour))), z),
                              _mm_setr_epi16(1, 1, 1, 256, 1, 1, 1, 256));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i dv = load(d + 4 * i);
        __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, z), f), 8);
        __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, z), f), 8);
        store(d + 4 * i, _mm_packus_epi16(lo, hi));
    }
    ref().mul_fill_32(d + 4 * i, n - i, colour);
}

void invert_32(uint8_t* d, size_t n) {
    const __m128i m = _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) store(d + 4 * i, _mm_xor_si128(load(d + 4 * i), m));
    ref().invert_32(d + 4 * i, n - i);
}

// --- Masks ---------------------------------------------------------------------------------------

__m128i mul_half(__m128i d, __m128i s) {
    return _mm_srli_epi16(_mm_mullo_epi16(d, _mm_add_epi16(s, _mm_set1_epi16(1))), 8);
}

void mul_8(uint8_t* d, const uint8_t* s, size_t n) {
    const __m128i z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i dv = load(d + i), sv = load(s + i);
        store(d + i, _mm_packus_epi16(mul_half(_mm_unpacklo_epi8(dv, z), _mm_unpacklo_epi8(sv, z)),
                                      mul_half(_mm_unpackhi_epi8(dv, z), _mm_unpackhi_epi8(sv, z))));
    }
    ref().mul_8(d + i, s + i, n - i);
}

// 255 - (((255 - d) * (256 - s)) >> 8): with x = 255 - d and y = 255 - s this is
// 255 - ((x * (y + 1)) >> 8), the multiply on complemented bytes.
void rev_mul_8(uint8_t* d, const uint8_t* s, size_t n) {
    const __m128i z = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i dv = _mm_xor_si128(load(d + i), ones), sv = _mm_xor_si128(load(s + i), ones);
        __m128i r = _mm_packus_epi16(mul_half(_mm_unpacklo_epi8(dv, z), _mm_unpacklo_epi8(sv, z)),
                                     mul_half(_mm_unpackhi_epi8(dv, z), _mm_unpackhi_epi8(sv, z)));
        store(d + i, _mm_xor_si128(r, ones));
    }
    ref().rev_mul_8(d + i, s + i, n - i);
}

// Add with t = 0 is a saturating byte add; the fourth bytes are added 0.
void add_32(uint8_t* d, const uint8_t* s, size_t n, int t) {
    if (t != 0) return ref().add_32(d, s, n, t);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
        __m128i sv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_adds_epu8(dv, sv));
    }
    ref().add_32(d + 4 * i, s + 4 * i, n - i, t);
}

// Lighten with t = 0 is a byte maximum; the fourth bytes take max(d, 0) = d.
void lighten_32(uint8_t* d, const uint8_t* s, size_t n, int t) {
    if (t != 0) return ref().lighten_32(d, s, n, t);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
        __m128i sv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_max_epu8(dv, sv));
    }
    ref().lighten_32(d + 4 * i, s + 4 * i, n - i, t);
}

} // namespace

const Kernels* sse2_kernels() {
    static const Kernels kSse2{
        "sse2",  blend_bytes, blend_pal_to_32, alpha_32,    alpha_pal_to_32, copy_pal_to_32, copy_32_to_8,
        fill_32, tint_32,     tint_8,          mul_fill_32, invert_32,       mul_8,          rev_mul_8,
        add_32,  ref().multiply_32, lighten_32,
    };
    return &kSse2;
}

} // namespace tavrin::draw

#else

namespace tavrin::draw {
const Kernels* sse2_kernels() { return nullptr; }
} // namespace tavrin::draw

#endif
