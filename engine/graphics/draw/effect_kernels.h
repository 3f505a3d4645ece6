// Row kernels of the effect operations, in the pattern of the drawing kernels (kernels.h): a
// scalar reference that writes the formulas out byte by byte and, on x86, SSE2 and AVX2 versions
// that give identical bytes; select_effect_kernels() picks the best the processor runs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavrin::draw {

struct EffectKernels {
    const char* name;

    // Horizontal resampling of the high-quality scaler: output pixel i blends source pixels a[i]
    // and b[i] of `row` by the 14-bit fraction f[i]: (s[a] * (16384 - f) + s[b] * f) >> 14 on
    // every byte. 32-bit pixels (all four bytes) and 8-bit pixels.
    void (*resample_32)(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f,
                        size_t n);
    void (*resample_8)(uint8_t* out, const uint8_t* row, const int32_t* a, const int32_t* b, const uint16_t* f,
                       size_t n);
    // The scaler's row blend: d = ((t + 1) * next + (256 - t) * current) >> 8 on n bytes, t in 0..255.
    void (*blend_rows)(uint8_t* d, const uint8_t* current, const uint8_t* next, size_t n, int t);
    // Duotone of 32-bit pixels: Y = B + 4G + 2R, toned = ((Y + 1) * light + (2048 - Y) * dark) >> 11
    // per colour byte; with a level t in 0..255 the byte becomes (old * (t + 1) + toned * (256 - t)) >> 8.
    // level < 0: no level. Colours are script colour values; fourth bytes are kept.
    void (*sepia_32)(uint8_t* d, size_t n, uint32_t dark, uint32_t light, int level);
    // Overlay blend with the page as base: g < 128: (2 g e) / 255, else 2 (g + e - g e / 255) - 255,
    // on the colour bytes with the colour's components e; fourth bytes kept.
    void (*overlay_32)(uint8_t* d, size_t n, uint32_t colour);
    // d[i] = table[s[i]].
    void (*lookup_8)(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table);
};

const EffectKernels& scalar_effect_kernels();
// Null when the build or the processor lacks the instruction set.
const EffectKernels* sse2_effect_kernels();
const EffectKernels* avx2_effect_kernels();
const EffectKernels& select_effect_kernels();

} // namespace tavrin::draw
