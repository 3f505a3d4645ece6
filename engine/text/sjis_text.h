// Character-wise helpers for the message layout: every search steps over whole Shift-JIS
// characters, so a trail byte never matches a one-byte character ("A" is not the second half of
// "、", "[" not the second half of "ー").
#pragma once
#include <string>
#include <string_view>

#include "common/sjis.h"

namespace tavrin::text {

// Shift-JIS forms of the characters the layout rules name.
inline constexpr std::string_view kOpenQuote = "\x81\x75";   // 「
inline constexpr std::string_view kCloseQuote = "\x81\x76";  // 」
inline constexpr std::string_view kOpenDouble = "\x81\x77";  // 『
inline constexpr std::string_view kCloseDouble = "\x81\x78"; // 』
inline constexpr std::string_view kOpenParen = "\x81\x69";   // （
inline constexpr std::string_view kCloseParen = "\x81\x6A";  // ）
inline constexpr std::string_view kWideSpace = "\x81\x40";   // full-width space
inline constexpr std::string_view kWideSpaceMark = "\x81\xF1"; // shown as a full-width space
inline constexpr std::string_view kMincho = "\x96\xBE\x92\xA9"; // 明朝

// Whether `needle` starts at `pos`. The first byte is compared before the rest: these searches run
// over every character of every message, and most characters differ in their first byte.
inline bool starts_at(std::string_view text, size_t pos, std::string_view needle) {
    return text[pos] == needle[0] && text.substr(pos, needle.size()) == needle;
}

// The character starting at `pos`.
inline std::string_view char_at(std::string_view text, size_t pos) {
    return text.substr(pos, sjis::char_length(text, pos));
}

// Position of the first occurrence of `needle` that starts on a character boundary, or npos.
inline size_t find_text(std::string_view text, std::string_view needle, size_t from = 0) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (size_t pos = from; pos < text.size(); pos += sjis::char_length(text, pos))
        if (starts_at(text, pos, needle)) return pos;
    return std::string_view::npos;
}

// Whether `list` holds the character `c` as one of its own characters.
inline bool list_has(std::string_view list, std::string_view c) {
    if (c.empty()) return false;
    for (size_t pos = 0; pos < list.size(); pos += sjis::char_length(list, pos))
        if (list[pos] == c[0] && char_at(list, pos) == c) return true;
    return false;
}

// Replaces every character `from` (on character boundaries) with `to`; `from` is not empty.
inline void replace_chars(std::string& text, std::string_view from, std::string_view to) {
    for (size_t pos = 0; pos < text.size();) {
        if (starts_at(text, pos, from)) {
            text.replace(pos, from.size(), to);
            pos += to.size();
        } else {
            pos += sjis::char_length(text, pos);
        }
    }
}

} // namespace tavrin::text
