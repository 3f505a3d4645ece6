/*
 * Builds the message layout settings, either from built-in defaults or from environment keys,
 * where an empty kinsoku list falls back to its built-in one. Only from() trims each list to 255
 * bytes, never splitting a Shift-JIS character.
 */
#include "text/layout_settings.h"

#include "common/sjis.h"
#include "config/environment.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {
// Each list lives in a buffer of 256 bytes: at most 255 bytes of it count, cut before a
// character that would not fit whole.
std::string kinsoku_list(std::string text) {
    constexpr size_t kLimit = 255;
    if (text.size() <= kLimit) return text;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos + sjis::char_length(text, pos);
        // A two-byte character starting at byte 254 would end at 256, so the loop stops there and
        // the list keeps 254 bytes.
        if (next > kLimit) break;
        pos = next;
    }
    text.resize(pos);
    return text;
}
} // namespace

LayoutSettings LayoutSettings::defaults() {
    LayoutSettings s;
    s.line_head = msg::kLineHeadDefault;
    s.line_end = msg::kLineEndDefault;
    return s;
}

LayoutSettings LayoutSettings::from(const Environment& env) {
    LayoutSettings s;
    // Any nonzero value turns a flag on.
    s.vertical = env.value(EnvInt::Tategaki) != 0;
    s.space_indent = env.value(EnvInt::SpaceIndent) != 0;
    s.indent_offset = env.value(EnvInt::IndentOffset);
    s.kinsoku_type = env.value(EnvInt::KinsokuType);
    std::string head = env.text(EnvText::GyoutouKinsoku);
    std::string end = env.text(EnvText::GyoumatuKinsoku);
    s.line_head = kinsoku_list(head.empty() ? std::string(msg::kLineHeadDefault) : head);
    s.line_end = kinsoku_list(end.empty() ? std::string(msg::kLineEndDefault) : end);
    s.name_popup = env.value(EnvInt::NamePopup) != 0;
    s.hamideout = env.value(EnvInt::HamideOut);
    return s;
}

} // namespace tavrin
