// The font engine: fontconfig finds faces by name and registers font files for this process;
// FreeType rasterises single characters the way the text layer expects them from the Windows
// font engine it was written for: monochrome (no anti-aliasing; the text layer anti-aliases by
// drawing at four times the size), ink 0 on paper 255, aligned at the top centre of the
// character's cell. This file and font_engine.cpp are the only code that sees FreeType and
// fontconfig.
//
// Metrics, in the terms of that engine:
// - A positive height is the cell height (ascent + descent, internal leading included): the em
//   size is height * units_per_em / (win ascent + win descent). A negative height is the em size
//   itself (the narrow fonts).
// - The width is the advance of a half-width character: the horizontal em size is twice the
//   width, so in the fixed-pitch Japanese faces a half-width character advances `width` pixels
//   and a full-width one 2 * `width`.
// - The extent of a character is its hinted advance, rounded to whole pixels.
// - Internal leading is the cell height minus the em size.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

struct FontRequest {
    std::string face; // Shift-JIS face name, without the "@" of vertical faces
    int32_t height = 20; // > 0: cell height in pixels; < 0: em height in pixels
    int32_t width = 10;  // advance of a half-width character in pixels
    bool vertical = false;
};

struct FontMetrics {
    int32_t height = 0;           // cell height in pixels
    int32_t ascent = 0;           // pixels from the cell's top to the baseline
    int32_t internal_leading = 0; // cell height minus em height
};

// One face at one size. Characters are Shift-JIS (one or two bytes as a code: a one-byte
// character is its byte, a two-byte one lead * 256 + trail).
class Font {
public:
    virtual ~Font() = default;
    virtual const FontMetrics& metrics() const = 0;
    // The character's advance in pixels (0 for a code with no Unicode form).
    virtual int32_t extent(uint16_t sjis) = 0;
    // Draws the character with ink 0 into an 8-bit buffer (rows top-down, `stride` bytes each,
    // clipped to width x height): its cell is centred on column `center_x`, the advance being
    // cut in half with truncation, and its top is row `top`.
    //
    // Vertical fonts lay the line along x as well and are rotated by the caller afterwards
    // (a quarter turn clockwise): two-byte characters are drawn turned a quarter counter-
    // clockwise, in their vertical forms where the face has them, so that they end upright;
    // one-byte characters are drawn as they are and end lying on their side.
    virtual void draw(uint16_t sjis, uint8_t* buffer, int32_t stride, int32_t width, int32_t height,
                      int32_t center_x, int32_t top) = 0;
    // The family fontconfig chose (UTF-8), for the debug log.
    virtual const std::string& family() const = 0;
};

class FontEngine {
public:
    // Null when neither FreeType nor fontconfig can be started.
    static std::unique_ptr<FontEngine> create();
    virtual ~FontEngine() = default;

    // Makes a font file (UTF-8 path on disk) available to this process only.
    virtual bool register_file(const std::string& disk_path) = 0;
    // As register_file, for a font held in memory (a file inside an archive): the bytes go to a
    // private temporary file that is removed when the engine goes.
    virtual bool register_bytes(std::string_view bytes) = 0;
    // The font for a request: fontconfig's best match for the name (a face that is not installed
    // falls back to the closest one). Null only when no face can be loaded at all.
    virtual std::unique_ptr<Font> open(const FontRequest& request) = 0;
};

} // namespace tavrin
