// The high-quality scaler: bilinear resampling in 18.14 fixed point (0x4000 = one pixel). Each
// needed source row is resampled horizontally into a buffer; each destination row blends the two
// buffers around its source position with the blended-copy formula on an 8-bit weight. The rows
// of the output are split into bands that run on a worker pool; every row depends only on the
// source, so the result is the same whatever the number of threads.
//
// It serves two callers: the unrotated path of the rotate-and-scale copy, and the software
// presentation path, which rescales parts of the screen page into a scaled page.
#pragma once
#include <cstdint>

#include "graphics/page.h"

namespace tavrin::draw {

class WorkerPool;

inline constexpr int32_t kHqOne = 1 << 14; // 1.0 in 18.14

// One axis of the mapping: output coordinate X reads the source at origin + X * step (18.14),
// held within [first, last] (source pixel indices). Position p blends pixel p >> 14 with the next
// one (the last pixel stands in for a next one past `last`) by the fraction p & 0x3FFF.
struct ScaleAxis {
    int64_t origin = 0;
    int32_t step = kHqOne;
    int32_t first = 0, last = 0;
};

// Writes `out` (a rectangle inside `dest`) from `source`: 32 -> 32 (all four bytes) or 8 -> 8.
// The axes must keep `first` and `last` inside the source page. Returns `out`, or an empty
// rectangle for other formats.
Rect hq_scale(const Page& source, Page& dest, Rect out, const ScaleAxis& horizontal, const ScaleAxis& vertical,
              WorkerPool* pool);

// The scaler as the rotate-and-scale copy uses it: `src` onto `dst`, centre onto centre, with
// steps trunc(16384 / scale). Output columns and rows whose source position falls outside the
// clipped source are left alone. Returns the rectangle written.
Rect hq_scale_centred(const Page& source, Rect src, Page& dest, Rect dst, double x_scale, double y_scale,
                      WorkerPool* pool);

// --- Software presentation ------------------------------------------------------------------

// Rescales the part of the 32-bit `screen` page around `cell` into the 32-bit `scaled` page
// (the whole screen page maps onto the scaled page at x_scale, y_scale, pixel centres onto pixel
// centres): the cell widened by 2 pixels left and top and by 4 in size, scaled, clipped to the
// scaled page. Positions beyond the screen page's edges read its edge pixels, so neighbouring
// cells join without seams and the outermost scaled pixels are written too. Returns the
// rectangle of `scaled` written (empty for pages that are not 32-bit or scales not above 0).
Rect scale_for_presentation(const Page& screen, Rect cell, Page& scaled, double x_scale, double y_scale,
                            WorkerPool* pool);

// The half-size presentation: each pixel of `scaled` covering `cell` gets the sums of the colour
// bytes of its 2 x 2 block of `screen`, shifted right by 2 (fourth byte 0). Returns the
// rectangle of `scaled` written.
Rect reduce_half_for_presentation(const Page& screen, Rect cell, Page& scaled);

} // namespace tavrin::draw
