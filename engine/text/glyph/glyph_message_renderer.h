// The glyph renderer behind the message layout's interface.
#pragma once
#include "text/message_renderer.h"

namespace tavrin {

class Glyphs;

class GlyphMessageRenderer : public MessageRenderer {
public:
    explicit GlyphMessageRenderer(Glyphs& glyphs) : glyphs_(glyphs) {}
    int32_t break_width(TextStyle& style, std::string_view character) override;
    TextRect draw_line(TextStyle& style, PageId page, std::string_view line) override;

private:
    Glyphs& glyphs_;
};

} // namespace tavrin
