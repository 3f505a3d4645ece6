// The effect operations on pages: the rotate-and-scale copy, the stretched copy, mosaic, duotone
// toning, the overlay tint, alpha tables and the outline copy. Like the drawing operations
// (page_ops.h) each one clips first and returns the rectangle of the destination it may have
// changed, empty when it had nothing to do; callers mark that rectangle dirty. Nothing here
// reports: the system calls (effect_syscalls.cpp) check handles and formats.
//
// Alpha bytes count transparency (0 opaque, 255 transparent), as everywhere in the engine.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "graphics/page.h"

namespace tavrin::draw {

class WorkerPool;

// The rotate-and-scale copy: `src` of `source` into `dst` of `dest`, the centre of one onto the
// centre of the other, rotated by `angle_degrees` (clockwise on the screen) and scaled by
// `x_scale`, `y_scale`.
//  - Nothing is drawn when a scale is within 0.002 of 0 (or not a number), or for a 32-bit
//    source onto an 8-bit destination.
//  - Unrotated (a whole multiple of 360 degrees) at scale 1: a plain copy, centred.
//  - Unrotated with positive scales: the high-quality scaler (32 -> 32 and 8 -> 8 only).
//  - Anything else (rotation, a negative scale): nearest-pixel inverse mapping in 16.16.
// Alpha: when `dest_alpha` is given, every written pixel's alpha byte becomes the source's
// (from `source_alpha`), or 0 (opaque) when the source has none. The high-quality path scales
// the alpha page like the picture.
// `pool` runs the high-quality scaler's bands; null runs them on the calling thread.
// Source and destination may be the same page.
Rect modify_copy(const Page& source, const Page* source_alpha, Rect src, Page& dest, Page* dest_alpha, Rect dst,
                 double angle_degrees, double x_scale, double y_scale, WorkerPool* pool = nullptr);

// Stretched copy, nearest pixel: `src` fills `dst`. Formats 32 -> 32, 8 -> 32 (palette colour,
// fourth byte 0), 8 -> 8; 32 -> 8 draws nothing. Parts of either rectangle outside its page cut
// the matching part of the other.
Rect stretch_copy(const Page& source, Rect src, Page& dest, Rect dst);

// The C-library-style generator the mosaic draws its picks from: 0 ... 32767.
using RandomSource = std::function<int32_t()>;

// Mosaic of 32-bit pages: the copy of `src` to (dx, dy) divided into blocks of `block` pixels
// centred on the rectangle, each filled with the average of three random source pixels of its
// block. A block size below 1 is taken as 1; a block larger than a side covers that side whole.
Rect mosaic(const Page& source, Rect src, Page& dest, int32_t dx, int32_t dy, int32_t block,
            const RandomSource& random);

// Duotone by luminance Y = B + 4G + 2R between a dark and a light colour; with a level the
// result is blended with the old colour (0 = all toned, 255 = unchanged). On an 8-bit page the
// whole palette is toned and the whole page is returned.
Rect sepia(Page& page, Rect r, uint32_t dark, uint32_t light, std::optional<int32_t> level);

// Overlay blend of a colour onto a rectangle of a 32-bit page, the page as base.
Rect overlay_fill(Page& page, Rect r, uint32_t colour);

// A 256-entry byte table from script values, each clamped to 0..255.
struct AlphaTable {
    uint8_t bytes[256];
};

// dest = table[source] over the area both 8-bit pages share from (0, 0).
Rect apply_alpha_table(const Page& source, Page& dest, const AlphaTable& table);

// Alpha-keyed copy (level 0) of `src` to (dx, dy) whose transparency is table[rule], the rule
// page read at source coordinates. 32-bit or paletted source onto a 32-bit destination; the
// destination's alpha page, when given, is combined as the alpha-keyed copy does.
Rect alpha_tabled_copy(const Page& source, const Page& rule, Rect src, Page& dest, Page* dest_alpha, int32_t dx,
                       int32_t dy, const AlphaTable& table);

// Outline copy of 32-bit pages driven by an instruction page (8-bit, read at source
// coordinates) and a 256-entry table of instructions (bytes 0-2 a colour, byte 3 the code).
// Alpha steps happen only when both alpha pages are given.
Rect outline_copy(const Page& source, const Page* source_alpha, Page& dest, Page* dest_alpha,
                  const Page& instructions, int32_t dx, int32_t dy, const uint32_t (&table)[256]);

} // namespace tavrin::draw
