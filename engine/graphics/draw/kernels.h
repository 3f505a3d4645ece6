// Row kernels of the drawing operations. Each works on one row of pixels that the caller has
// already clipped; rectangles are walked by the callers (draw_rect.h). Every kernel exists as a
// plain scalar reference (the formulas written out byte by byte) and, on x86, as SSE2 and AVX2
// versions that give identical bytes; select_kernels() picks the best one the processor runs.
//
// Conventions: levels and alpha bytes count transparency (0 shows the source fully, 255 keeps
// the destination). 32-bit pixels are blue, green, red, fourth byte. A palette is 256 entries of
// four bytes (blue, green, red, unused). Colours are script colour values: red in bits 0-7,
// green 8-15, blue 16-23.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavrin::draw {

struct Kernels {
    const char* name;

    // Blended copy, byte by byte: d = ((t + 1) * d + (256 - t) * s) >> 8, t in 0..255.
    // Serves 32 -> 32 (n = 4 * pixels) and 8 -> 8.
    void (*blend_bytes)(uint8_t* d, const uint8_t* s, size_t n, int t);
    // Blended copy of a paletted row onto 32-bit pixels, the two products truncated apart:
    // d = (((t + 1) * d) >> 8) + (((256 - t) * pal) >> 8) on the colour bytes; t in 0..255.
    void (*blend_pal_to_32)(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n, int t);
    // Alpha-keyed copy of 32-bit pixels with their transparency bytes `a`; t in 0..254.
    void (*alpha_32)(uint8_t* d, const uint8_t* s, const uint8_t* a, size_t n, int t);
    // Alpha-keyed copy of a paletted row onto 32-bit pixels; t in 0..254.
    void (*alpha_pal_to_32)(uint8_t* d, const uint8_t* s, const uint8_t* a, const uint8_t* pal, size_t n, int t);
    // Plain copies between formats (same-format copies are memmove).
    void (*copy_pal_to_32)(uint8_t* d, const uint8_t* s, const uint8_t* pal, size_t n);
    void (*copy_32_to_8)(uint8_t* d, const uint8_t* s, size_t n);
    // Fill the colour bytes of n pixels, fourth bytes untouched.
    void (*fill_32)(uint8_t* d, size_t n, uint32_t colour);
    // Translucent fill: P = (C * (257 - f) + f * P) >> 8 with f = level + 1 limited to 1..256.
    void (*tint_32)(uint8_t* d, size_t n, uint32_t colour, int level);
    void (*tint_8)(uint8_t* d, size_t n, uint32_t colour, int level);
    // Multiply fill of the colour bytes: P = (P * (C + 1)) >> 8.
    void (*mul_fill_32)(uint8_t* d, size_t n, uint32_t colour);
    // Complement of the colour bytes.
    void (*invert_32)(uint8_t* d, size_t n);
    // Masks: multiply d = (d * (s + 1)) >> 8 and its reverse d = 255 - (((255 - d) * (256 - s)) >> 8).
    void (*mul_8)(uint8_t* d, const uint8_t* s, size_t n);
    void (*rev_mul_8)(uint8_t* d, const uint8_t* s, size_t n);

    // Sprite draw modes on the colour bytes of 32-bit pixels (fourth bytes untouched); t is the
    // sprite's transparency, 0..254 (255 draws nothing and never reaches a kernel).
    // Add: t = 0: min(255, d + s); else min(255, d + ((s * (255 - t)) >> 8)).
    void (*add_32)(uint8_t* d, const uint8_t* s, size_t n, int t);
    // Multiply: f = t + 1; d = (f * d + (256 - f) * ((d * (s + 1)) >> 8)) >> 8.
    void (*multiply_32)(uint8_t* d, const uint8_t* s, size_t n, int t);
    // Lighten: t = 0: max(d, s); else ((256 - t) * max(d, s) + t * d) >> 8.
    void (*lighten_32)(uint8_t* d, const uint8_t* s, size_t n, int t);
};

// The translucent fill's factor f = level + 1 limited to 1..256, for any level (INT_MAX too).
inline int tint_factor(int level) { return (level < 0 ? 0 : level > 255 ? 255 : level) + 1; }

const Kernels& scalar_kernels();
// Null when the build or the processor lacks the instruction set.
const Kernels* sse2_kernels();
const Kernels* avx2_kernels();
// The fastest set this processor runs (AVX2, else SSE2, else scalar).
const Kernels& select_kernels();

} // namespace tavrin::draw
