// Shift-JIS (code page 932) text helpers. Every string inside the engine is Shift-JIS; these
// helpers step over a double-byte character as one unit, so a trail byte that happens to look
// like "\\", "@", "|" or "A" is never taken for one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::sjis {

// Lead bytes of CP932 double-byte characters: 0x81-0x9F and 0xE0-0xFC.
constexpr bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Length in bytes of the character starting at text[pos] (1 or 2; 1 for a lead byte at the very end).
constexpr size_t char_length(std::string_view text, size_t pos) {
    return is_lead_byte(static_cast<uint8_t>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

// Position of the first single-byte character c at or after `from`, or npos. Trail bytes never match.
size_t find_char(std::string_view text, char c, size_t from = 0);
// Position of the last single-byte character c, or npos.
size_t rfind_char(std::string_view text, char c);

// Folds case in place: ASCII A-Z to a-z, full-width Ａ-Ｚ (0x8260-0x8279) to ａ-ｚ (0x8281-0x829A).
// Every other byte, including the trail byte of any other double-byte character, stays.
void fold_case(std::string& text);
std::string folded(std::string_view text);
// ASCII-only folding, for names that the engine compares case-insensitively (mount names, extensions).
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// The file-name part of a path: the text after the last "\\" or "/" (trail bytes never split it).
std::string_view file_name_part(std::string_view path);
// The extension including its dot (".png"), or empty when the name has no dot.
std::string_view extension(std::string_view name);

// Group completion of variable names: when no "@" follows the first character, "@GLOBAL" is
// appended. The first character is the sigil (which may itself be "@").
std::string complete_variable_name(std::string_view name);

} // namespace tavrin::sjis
