/*
 * Implements the Shift-JIS helpers declared in sjis.h. Every scan for a single-byte character
 * advances with char_length, so the byte after a lead byte is skipped rather than compared.
 * fold_case edits the string in place, and folded returns a folded copy.
 */
#include "common/sjis.h"

namespace tavrin::sjis {

size_t find_char(std::string_view text, char c, size_t from) {
    for (size_t i = from; i < text.size(); i += char_length(text, i))
        if (text[i] == c) return i;
    return std::string_view::npos;
}

// Scans forward from the start and keeps the last match, because walking backwards could not tell
// a lead byte from a trail byte.
size_t rfind_char(std::string_view text, char c) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < text.size(); i += char_length(text, i))
        if (text[i] == c) found = i;
    return found;
}

void fold_case(std::string& text) {
    for (size_t i = 0; i < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (is_lead_byte(b) && i + 1 < text.size()) {
            uint8_t trail = static_cast<uint8_t>(text[i + 1]);
            // Example: 0x82 0x60 becomes 0x82 0x81; the lead byte itself is never changed.
            if (b == 0x82 && trail >= 0x60 && trail <= 0x79) text[i + 1] = static_cast<char>(trail + 0x21);
            i += 2;
        } else {
            if (b >= 'A' && b <= 'Z') text[i] = static_cast<char>(b + 32);
            ++i;
        }
    }
}

std::string folded(std::string_view text) {
    std::string s(text);
    fold_case(s);
    return s;
}

std::string ascii_lower(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view file_name_part(std::string_view path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); i += char_length(path, i))
        if (path[i] == '\\' || path[i] == '/') start = i + 1;
    return path.substr(start);
}

std::string_view extension(std::string_view name) {
    size_t dot = rfind_char(name, '.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string complete_variable_name(std::string_view name) {
    std::string s(name);
    // The search for "@" starts after the first character, so a leading "@" sigil is ignored: "$a"
    // and "@a" gain "@GLOBAL", while "$a@LOCAL" stays as it is. The empty check must come first
    // because char_length reads text[0]; an empty name becomes "@GLOBAL".
    if (name.empty() || find_char(name, '@', char_length(name, 0)) == std::string_view::npos) s += "@GLOBAL";
    return s;
}

} // namespace tavrin::sjis
