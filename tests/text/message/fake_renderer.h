// A renderer of fixed-width characters for the layout tests: one-byte characters are the style's
// width wide, two-byte characters twice that. It records what was drawn where.
#pragma once
#include <string>
#include <vector>

#include "common/sjis.h"
#include "platform/text_encoding.h"
#include "text/message_renderer.h"

namespace tavrin::test {

// Shift-JIS of a UTF-8 literal (the tests write Japanese text as it reads).
inline std::string sj(std::string_view utf8) { return utf8_to_cp932(utf8).value_or("<bad text>"); }
inline std::string u8(std::string_view sjis) { return cp932_to_utf8_lossy(sjis); }

struct DrawnLine {
    int32_t x, y;
    std::string text; // UTF-8
    int32_t color;
    PageId page;
};

class FixedWidthRenderer : public MessageRenderer {
public:
    bool vertical = false;
    std::vector<DrawnLine> drawn;

    int32_t break_width(TextStyle& style, std::string_view c) override {
        return c.size() == 2 ? 2 * style.width : style.width;
    }
    TextRect draw_line(TextStyle& style, PageId page, std::string_view line) override {
        int32_t length = 0;
        for (size_t pos = 0; pos < line.size(); pos += sjis::char_length(line, pos))
            length += break_width(style, line.substr(pos, sjis::char_length(line, pos)));
        drawn.push_back({style.pen_x, style.pen_y, u8(line), style.color, page});
        if (vertical) return {style.pen_x - style.height, style.pen_y, style.height, length};
        return {style.pen_x, style.pen_y, length, style.height};
    }
};

} // namespace tavrin::test
