/*
 * Adapts Glyphs to the MessageRenderer interface, passing break widths and line drawing through
 * unchanged.
 */
#include "text/glyph/glyph_message_renderer.h"

#include "text/glyph/glyphs.h"

namespace tavrin {

int32_t GlyphMessageRenderer::break_width(TextStyle& style, std::string_view character) {
    return glyphs_.break_width(style, character);
}

TextRect GlyphMessageRenderer::draw_line(TextStyle& style, PageId page, std::string_view line) {
    return glyphs_.draw_text(style, page, line);
}

} // namespace tavrin
