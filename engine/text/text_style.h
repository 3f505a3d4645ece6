// The text style: everything that decides how and where a piece of text is drawn. Script threads
// keep a stack of them for the fontout calls; the message window keeps one of its own.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/page.h"

namespace tavrin {

// "ＭＳ ゴシック" in Shift-JIS: the face every style starts with.
inline constexpr char kDefaultFaceSjis[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// Decoration type 127 (no decoration) with no colour.
inline constexpr int32_t kNoDecoration = -1;

struct TextStyle {
    // Shift-JIS face name, at most 31 bytes; in vertical writing it starts with "@".
    std::string face = kDefaultFaceSjis;
    int32_t narrow = 0;         // non-zero: 90 % width, 96 % height
    int32_t thicken = 0;        // the face name contains "明朝": glyphs are overstruck
    int32_t height = 20;        // character height in pixels
    int32_t width = 10;         // half-width character width (full-width: twice this)
    int32_t pitch = 25;         // line pitch
    int32_t color = 0xFFFFFF;   // text colour 0xRRGGBB
    int32_t decoration = kNoDecoration; // bits 0-23 colour, bits 24-30 type (127: none)
    // Two fields with no meaning for the fontout calls; the message window keeps its no-wait flag
    // in the first and its speed in the second.
    int32_t reserved0 = 0;
    int32_t reserved1 = -1;
    PageId page = kNoPage;      // destination; kNoPage until a page is chosen (the screen page)
    int32_t pen_x = 0, pen_y = 0;
    int32_t area_left = 0, area_top = 0, area_width = 640, area_height = 480;
    int32_t indent = 0;         // hanging indent from the area's left (top, vertically) edge
    int32_t baseline_shift = 0; // computed when the font is made
    int32_t cache_hit = 0;      // the glyph cache matches this style
};

// The rectangle a drawing call covered, decoration included.
struct TextRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

} // namespace tavrin
