// What the message layout needs of the glyph renderer: the width of a character as line breaking
// counts it, and drawing one finished line. The layout is written against this interface so that
// its rules can be tested with fixed-width characters, and the message window plugs the real
// renderer in.
#pragma once
#include <string_view>

#include "text/text_style.h"

namespace tavrin {

class MessageRenderer {
public:
    virtual ~MessageRenderer() = default;
    // Width in pixels of one character (one or two Shift-JIS bytes) in `style`, as the line
    // breaker counts it (rounded up, no one-byte correction). May make the style's font.
    virtual int32_t break_width(TextStyle& style, std::string_view character) = 0;
    // Draws `line` at the style's pen on `page` (with its decoration) and marks the drawn
    // rectangle for redraw. Returns that rectangle; its width (its height in vertical writing) is
    // the drawn length the pen advances by.
    virtual TextRect draw_line(TextStyle& style, PageId page, std::string_view line) = 0;
};

} // namespace tavrin
