// Shift-JIS stepping and cutting for configuration text, which comes from outside and may hold
// damaged double-byte characters.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/sjis.h"

namespace tavrin::config_text {

// Length of the character at text[pos]. Stricter than sjis::char_length: a lead byte counts as a
// pair only when the next byte can be a trail byte (0x40-0x7E, 0x80-0xFC), so a damaged lead byte
// never swallows a line end, "%" or a terminator.
inline size_t char_step(std::string_view text, size_t pos) {
    if (!sjis::is_lead_byte(static_cast<uint8_t>(text[pos])) || pos + 1 >= text.size()) return 1;
    uint8_t trail = static_cast<uint8_t>(text[pos + 1]);
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC) ? 2 : 1;
}

// Cuts to at most `limit` bytes without leaving half a double-byte character.
inline void cut_to(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t end = 0;
    while (end < limit) {
        size_t next = end + char_step(text, end);
        if (next > limit) break;
        end = next;
    }
    text.resize(end);
}

} // namespace tavrin::config_text
