// The line breaker: takes as much of the message buffer as fits on the line at the message
// style's pen, following the kinsoku rules and the hanging indent. A pure function of its inputs
// (the style's pen, area and indent; the settings; a width for each character), so that its
// rules can be checked case by case.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/layout_settings.h"
#include "text/text_style.h"

namespace tavrin {

// Bracket markers of a message (set by message_step, read by the indent rules).
enum MessageFlags : int {
    kPassageOpens = 1,  // "「「", "「（", "「『": a spoken passage starts
    kPassageCloses = 2, // "」」", "）」", "』」": a spoken passage ends
    kParenIndents = 4,  // "（" and "『" indent like "「", "）" and "』" end it like "」"
};

// Width in pixels of one character (one or two bytes) as the line breaker counts it.
using CharWidth = std::function<int32_t(std::string_view character)>;

struct TakenLine {
    std::string line;
    bool finished = false; // nothing is left in the buffer
};

// Takes one line off the front of `buffer`. Sets style.indent through the bracket rules; reads
// the pen and the area. `drawing_free_skip`: the whole buffer is dropped.
TakenLine take_line(TextStyle& style, std::string& buffer, const LayoutSettings& settings, int flags,
                    bool drawing_free_skip, const CharWidth& width);

} // namespace tavrin
