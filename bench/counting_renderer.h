// A message renderer that lays text out with fixed widths and draws nothing: the message layer's
// own cost (line breaking, the backlog, events) without glyphs, which bench_glyphs measures.
#pragma once
#include <string_view>

#include "text/message_renderer.h"

namespace tavrin::bench {

class CountingRenderer : public MessageRenderer {
public:
    int32_t break_width(TextStyle& style, std::string_view c) override { return c.size() == 2 ? 2 * style.width : style.width; }
    TextRect draw_line(TextStyle& style, PageId, std::string_view line) override {
        return {style.pen_x, style.pen_y, static_cast<int32_t>(line.size()) * style.width, style.height};
    }
};

} // namespace tavrin::bench
