// The scalar reference of every row kernel: the per-byte formulas written out plainly, with the
// end-value rules of the alpha-keyed copies as separate branches. The vector versions are tested
// against these byte for byte.
#include <algorithm>
#include <cstring>

#include "graphics/draw/kernels.h"

namespace tavrin::draw {

namespace {

// Colour bytes of a script colour in pixel order: blue, green, red.
void colour_bytes(uint32_t colour, int out[3]) {
    out[0] = static_cast<int>((colour >> 16) & 0xFF);
    out[1] = static_cast<int>((colour >> 8) & 0xFF);
    out[2] = static_cast<int>(colour & 0xFF);
}


// t = 0 gives (d + 256 * s) >> 8 = s and t = 255 gives d; for 32-bit rows the fourth bytes blend
// too.
void blend_bytes(uint8_t* d, const uint8_t* s, size_t n, int t) {
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(((t + 1) * d[i] + (256 - t) * s[i]) >> 8);
}

void blend_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n, int t) {
    // The two products come from tables built for the level, each truncated on its own.
    uint8_t keep[256], take[256];
    // t = 0 makes keep all zero and take the identity, giving the palette colour; t = 255 does the
    // reverse, giving d.
    for (int v = 0; v < 256; ++v) {
        keep[v] = static_cast<uint8_t>(((t + 1) * v) >> 8);
        take[v] = static_cast<uint8_t>(((256 - t) * v) >> 8);
    }
    for (size_t i = 0; i < n; ++i, d += 4) {
        const uint8_t* p = pal + 4 * s[i];
        // Two truncated products never exceed the truncated sum, at most 255, so the byte never
        // wraps.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(keep[d[k]] + take[p[k]]);
    }
}

// Example: t = 0, a = 254 blends with c = 255, while t = 1, a = 253 gives c = 255 and keeps the
// pixel.
void alpha_32(uint8_t* d, const uint8_t* s, const uint8_t* a, size_t n, int t) {
    for (size_t i = 0; i < n; ++i, d += 4, s += 4) {
        int c;
        if (t == 0) {
            if (a[i] == 255) continue;
            if (a[i] == 0) {
                std::memcpy(d, s, 4);
                continue;
            }
            c = a[i] + 1;
        } else {
            c = a[i] + t + 1;
            if (c >= 255) continue;
        }
        for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((d[k] * c + s[k] * (257 - c)) >> 8);
    }
}

// Both branches apply one rule on b = a + t + 1: b >= 255 keeps the pixel, b <= 2 writes the
// palette colour with a fourth byte of 0, and between them the colour bytes blend.
void alpha_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* a, const uint8_t* pal, size_t n, int t) {
    for (size_t i = 0; i < n; ++i, d += 4) {
        const uint8_t* p = pal + 4 * s[i];
        int b;
        if (t == 0) {
            if (a[i] >= 254) continue;
            if (a[i] <= 1) {
                d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = 0;
                continue;
            }
            b = a[i] + 1;
        } else {
            b = a[i] + t + 1;
            if (b >= 255) continue;
            if (b <= 2) {
                d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = 0;
                continue;
            }
        }
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((p[k] * (257 - b) + b * d[k]) >> 8);
    }
}

// The destination's fourth byte stays; the palette's fourth byte is not read.
void copy_pal_to_32(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n) {
    for (size_t i = 0; i < n; ++i, d += 4) {
        const uint8_t* p = pal + 4 * s[i];
        d[0] = p[0], d[1] = p[1], d[2] = p[2];
    }
}

void copy_32_to_8(uint8_t* d, const uint8_t* s, size_t n) {
    // Byte 2 of each source pixel is its red byte.
    for (size_t i = 0; i < n; ++i) d[i] = s[4 * i + 2];
}

void fill_32(uint8_t* d, size_t n, uint32_t colour) {
    int c[3];
    colour_bytes(colour, c);
    for (size_t i = 0; i < n; ++i, d += 4)
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(c[k]);
}

void tint_32(uint8_t* d, size_t n, uint32_t colour, int level) {
    int c[3];
    colour_bytes(colour, c);
    // f = 256 (level 255 or more) leaves d and f = 1 (level 0 or less) writes the colour; level
    // 127 gives f = 128, (129 * c + 128 * d) >> 8.
    int f = tint_factor(level);
    for (size_t i = 0; i < n; ++i, d += 4)
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((c[k] * (257 - f) + f * d[k]) >> 8);
}

void tint_8(uint8_t* d, size_t n, uint32_t colour, int level) {
    // The whole colour value takes part; unsigned arithmetic keeps the wrap defined and the
    // truncation to 8 bits keeps bits 8-15 of the sum.
    uint32_t f = static_cast<uint32_t>(tint_factor(level));
    // At level 0 or below f = 1, and the byte becomes the colour's low byte, its red.
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((colour * (257 - f) + f * d[i]) >> 8);
}

void mul_fill_32(uint8_t* d, size_t n, uint32_t colour) {
    int c[3];
    colour_bytes(colour, c);
    for (size_t i = 0; i < n; ++i, d += 4)
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(static_cast<uint16_t>(d[k] * (c[k] + 1)) >> 8);
}

void invert_32(uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i, d += 4)
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(~d[k]);
}

void mul_8(uint8_t* d, const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((d[i] * (s[i] + 1)) >> 8);
}

void rev_mul_8(uint8_t* d, const uint8_t* s, size_t n) {
    // s = 0 keeps d and s = 255 gives 255, mirroring mul_8.
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(255 - (((255 - d[i]) * (256 - s[i])) >> 8));
}

void add_32(uint8_t* d, const uint8_t* s, size_t n, int t) {
    for (size_t i = 0; i < n; ++i, d += 4, s += 4)
        for (int k = 0; k < 3; ++k) {
            // Example: t = 127, s = 200 adds (200 * 128) >> 8 = 100.
            int add = t == 0 ? s[k] : (s[k] * (255 - t)) >> 8;
            d[k] = static_cast<uint8_t>(std::min(255, d[k] + add));
        }
}

void multiply_32(uint8_t* d, const uint8_t* s, size_t n, int t) {
    // The clamp holds f in 1..256; at t = 0, f = 1 gives (d + 255 * m) >> 8, with m the plain
    // product.
    const int f = std::clamp(t + 1, 1, 256);
    for (size_t i = 0; i < n; ++i, d += 4, s += 4)
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((f * d[k] + (256 - f) * ((d[k] * (s[k] + 1)) >> 8)) >> 8);
}

void lighten_32(uint8_t* d, const uint8_t* s, size_t n, int t) {
    const int e = std::min(256, t);
    for (size_t i = 0; i < n; ++i, d += 4, s += 4)
        for (int k = 0; k < 3; ++k) {
            int m = std::max(d[k], s[k]);
            // Example: t = 128, d = 100, s = 200 gives (128 * 200 + 128 * 100) >> 8 = 150.
            d[k] = static_cast<uint8_t>(t == 0 ? m : ((256 - e) * m + e * d[k]) >> 8);
        }
}

} // namespace

const Kernels& scalar_kernels() {
    // Built once on first call; the initialisers are positional and must match the field order of
    // Kernels.
    static const Kernels kScalar{
        "scalar",  blend_bytes, blend_pal_to_32, alpha_32,    alpha_pal_to_32, copy_pal_to_32, copy_32_to_8,
        fill_32,   tint_32,     tint_8,          mul_fill_32, invert_32,       mul_8,          rev_mul_8,
        add_32,    multiply_32, lighten_32,
    };
    return kScalar;
}

const Kernels& select_kernels() {
    // The AVX2 set is null unless the SSE2 set exists and the processor has AVX2; the scalar set
    // is the last resort.
    if (const Kernels* k = avx2_kernels()) return *k;
    if (const Kernels* k = sse2_kernels()) return *k;
    return scalar_kernels();
}

} // namespace tavrin::draw
