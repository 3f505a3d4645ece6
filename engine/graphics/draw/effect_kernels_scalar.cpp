// The scalar references of the effect kernels; the vector versions are tested against these over
// every byte value.
#include "graphics/draw/effect_kernels.h"

namespace tavrin::draw {

namespace {

// Each output pixel mixes all four bytes of source pixels a[i] and b[i] in 14-bit fixed point,
// weights 16384 - f and f: f = 0 gives a[i] exactly. Example: f = 4096, bytes 200 and 100 give
// (200 * 12288 + 100 * 4096) >> 14 = 175.
void resample_32(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f, size_t n) {
    for (size_t i = 0; i < n; ++i, out += 4) {
        const uint8_t* p = row + 4 * static_cast<size_t>(a[i]);
        const uint8_t* q = row + 4 * static_cast<size_t>(b[i]);
        const uint32_t g = f[i], h = 16384 - g;
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((p[k] * h + q[k] * g) >> 14);
    }
}

void resample_8(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t g = f[i], h = 16384 - g;
        out[i] = static_cast<uint8_t>((row[a[i]] * h + row[b[i]] * g) >> 14);
    }
}

// The weights t + 1 and 256 - t add to 257 and the shift divides by 256. Example: t = 127, next
// 200, current 100 gives (25600 + 12900) >> 8 = 150.
void blend_rows(uint8_t* d, const uint8_t* current, const uint8_t* next, size_t n, int t) {
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(((t + 1) * next[i] + (256 - t) * current[i]) >> 8);
}

// Colour bytes in pixel order: blue, green, red.
void colour_bytes(uint32_t colour, int out[3]) {
    // Bits 16..23 of the colour land on pixel byte 0, so the colour value's byte order is the
    // reverse of the pixel's.
    out[0] = static_cast<int>((colour >> 16) & 0xFF);
    out[1] = static_cast<int>((colour >> 8) & 0xFF);
    out[2] = static_cast<int>(colour & 0xFF);
}

void sepia_32(uint8_t* d, size_t n, uint32_t dark, uint32_t light, int level) {
    int lo[3], hi[3];
    colour_bytes(dark, lo);
    colour_bytes(light, hi);
    for (size_t i = 0; i < n; ++i, d += 4) {
        // Weighted brightness from 0 to 1785; its weights (y + 1) and (2048 - y) tone between dark
        // and light. Example: white with light 255 and dark 0 gives 1786 * 255 / 2048 = 222.
        const int y = d[0] + 4 * d[1] + 2 * d[2];
        for (int k = 0; k < 3; ++k) {
            int toned = ((y + 1) * hi[k] + (2048 - y) * lo[k]) / 2048;
            // A negative level keeps the pure tone; otherwise the old byte weighs level + 1
            // against the tone's 256 - level. Example: level 127, byte 100, tone 200 gives 38600 /
            // 256 = 150. Byte 3 is never touched.
            d[k] = static_cast<uint8_t>(level < 0 ? toned : (d[k] * (level + 1) + toned * (256 - level)) / 256);
        }
    }
}

void overlay_32(uint8_t* d, size_t n, uint32_t colour) {
    int e[3];
    colour_bytes(colour, e);
    for (size_t i = 0; i < n; ++i, d += 4)
        for (int k = 0; k < 3; ++k) {
            int g = d[k];
            // Below 128 this multiplies, above it screens. Example: g = 64, e = 200 gives 25600 /
            // 255 = 100; g = 200, e = 100 gives 2 * (300 - 78) - 255 = 189.
            d[k] = static_cast<uint8_t>(g < 128 ? (2 * g * e[k]) / 255 : 2 * (g + e[k] - (g * e[k]) / 255) - 255);
        }
}

void lookup_8(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table) {
    // The source byte indexes the table directly, so the table needs all 256 entries.
    for (size_t i = 0; i < n; ++i) d[i] = table[s[i]];
}

} // namespace

const EffectKernels& scalar_effect_kernels() {
    // The positional order (name, 32-bit resampling, 8-bit resampling, row blend, sepia, overlay,
    // lookup) is the one the SSE2 and AVX2 tables also follow.
    static const EffectKernels kScalar{"scalar", resample_32, resample_8, blend_rows, sepia_32, overlay_32, lookup_8};
    return kScalar;
}

const EffectKernels& select_effect_kernels() {
    // The choice is made once, on the first call: AVX2 when its table is non-null, then SSE2, then
    // the scalar set, which is always available.
    static const EffectKernels& chosen = [] () -> const EffectKernels& {
        if (const EffectKernels* k = avx2_effect_kernels()) return *k;
        if (const EffectKernels* k = sse2_effect_kernels()) return *k;
        return scalar_effect_kernels();
    }();
    return chosen;
}

} // namespace tavrin::draw
