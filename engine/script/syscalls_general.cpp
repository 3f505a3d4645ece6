// General system calls on numbers and strings.
//
// Strings are Shift-JIS: every call that counts or cuts characters steps over a double-byte
// character as one unit and never splits it. Arguments are read before the result is pushed (a
// push may move the stack), and texts that come from the heap are copied before a new string is
// made from them (a new string may move the heap's storage).
//
// Index
// [SECTION] Helpers
// [SECTION] Numbers
// [SECTION] Strings
// [SECTION] The table

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/sjis.h"
#include "config/c_int.h"
#include "engine.h"
#include "script/string_compare.h"
#include "script/syscall_table_check.h"
#include "script/syscalls.h"

namespace tavrin {

namespace {

// =============================================================================================
// [SECTION] Helpers
// =============================================================================================

// An int argument; a float is truncated toward zero and saturated (never undefined).
int32_t int_arg(const SysCallContext& c, int k) {
    const Value& v = c.arg(k);
    return v.type == kTypeFloat ? truncate_to_int(v.as_float()) : v.as_int();
}

// A string argument as its own copy, cut at an embedded NUL as the C library would see it.
std::string text_arg(const SysCallContext& c, int k) {
    std::string_view s = c.arg_text(k);
    return std::string(s.substr(0, s.find('\0')));
}

// Byte offset of the first character past `count` characters (the end when there are fewer).
size_t skip_chars(std::string_view s, int64_t count, size_t from = 0) {
    size_t i = from;
    for (; count > 0 && i < s.size(); --count)
        i += sjis::char_length(s, i);
    return i;
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += sjis::char_length(s, i))
        ++n;
    return n;
}

// Upper case as object names are made: ASCII a-z and full-width ａ-ｚ (0x8281-0x829A) raised.
std::string upper_cased(std::string_view text) {
    std::string s(text);
    for (size_t i = 0; i < s.size(); i += sjis::char_length(s, i)) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (sjis::char_length(s, i) == 2) {
            uint8_t trail = static_cast<uint8_t>(s[i + 1]);
            if (b == 0x82 && trail >= 0x81 && trail <= 0x9A) s[i + 1] = static_cast<char>(trail - 0x21);
        } else if (b >= 'a' && b <= 'z') {
            s[i] = static_cast<char>(b - 32);
        }
    }
    return s;
}

int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// A double result as a float; values beyond the float range become infinities explicitly.
float to_float(double d) {
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// =============================================================================================
// [SECTION] Numbers
// =============================================================================================

CallStatus sys_max(SysCallContext& c) {
    int32_t best = int_arg(c, 0);
    for (int k = 1; k < c.argc(); ++k)
        best = std::max(best, int_arg(c, k));
    return c.push_int(best);
}

CallStatus sys_min(SysCallContext& c) {
    int32_t best = int_arg(c, 0);
    for (int k = 1; k < c.argc(); ++k)
        best = std::min(best, int_arg(c, k));
    return c.push_int(best);
}

CallStatus sys_rand(SysCallContext& c) {
    // 32767 is drawn again so that the result stays below 1.
    int32_t r;
    do
        r = c.vm.random();
    while (r == 32767);
    return c.push_float(static_cast<float>(r / 32767.0));
}

// The angle in degrees, in radians as the engine computes it (double precision).
double radians_arg(const SysCallContext& c) {
    return static_cast<double>(c.arg_float(0)) * 3.1415926535 / 180.0;
}
CallStatus sys_sin(SysCallContext& c) {
    return c.push_float(to_float(std::sin(radians_arg(c))));
}
CallStatus sys_cos(SysCallContext& c) {
    return c.push_float(to_float(std::cos(radians_arg(c))));
}
CallStatus sys_tan(SysCallContext& c) {
    return c.push_float(to_float(std::tan(radians_arg(c))));
}

CallStatus sys_atoi(SysCallContext& c) {
    return c.push_int(parse_c_int(c.arg_text(0)));
}

CallStatus sys_itoa(SysCallContext& c) {
    return c.push_string(std::to_string(int_arg(c, 0)));
}

// =============================================================================================
// [SECTION] Strings
// =============================================================================================

CallStatus sys_strlen(SysCallContext& c) {
    return c.push_int(static_cast<int32_t>(char_count(text_arg(c, 0))));
}

// Both comparisons give the second argument against the first.
CallStatus sys_strcmp(SysCallContext& c) {
    std::string first = text_arg(c, 0), second = text_arg(c, 1);
    return c.push_int(sign(second.compare(first))); // char_traits<char> compares bytes unsigned
}

CallStatus sys_stricmp(SysCallContext& c) {
    std::string first = text_arg(c, 0), second = text_arg(c, 1);
    return c.push_int(sign(compare_script_strings(second, first)));
}

// True when `pattern` occurs at byte i of `text` covering whole characters only.
bool matches_at(std::string_view text, std::string_view pattern, size_t i) {
    if (i + pattern.size() > text.size() || text.compare(i, pattern.size(), pattern) != 0) return false;
    size_t end = i + pattern.size(), j = i;
    while (j < end)
        j += sjis::char_length(text, j);
    return j == end; // the match may not end inside a double-byte character
}

CallStatus sys_strstr(SysCallContext& c) {
    std::string text = upper_cased(text_arg(c, 0));
    std::string pattern = upper_cased(text_arg(c, 1));
    // Matches start on character boundaries only: a trail byte never starts one.
    int32_t position = 0;
    for (size_t i = 0;; ++position) {
        if (matches_at(text, pattern, i)) return c.push_int(position);
        if (i >= text.size()) break;
        i += sjis::char_length(text, i);
    }
    return c.push_int(-1);
}

CallStatus sys_strmid(SysCallContext& c) {
    std::string s = text_arg(c, 0);
    int64_t start = std::max(int_arg(c, 1), 0);
    int64_t length = int_arg(c, 2);
    if (length <= 0) return c.push_string({});
    size_t from = skip_chars(s, start);
    size_t to = skip_chars(s, length, from);
    return c.push_string(std::string_view(s).substr(from, to - from));
}

CallStatus sys_strleft(SysCallContext& c) {
    std::string s = text_arg(c, 0);
    int32_t n = int_arg(c, 1);
    if (n <= 0) return c.push_string({});
    return c.push_string(std::string_view(s).substr(0, skip_chars(s, n)));
}

CallStatus sys_strright(SysCallContext& c) {
    std::string s = text_arg(c, 0);
    int64_t n = int_arg(c, 1);
    if (n <= 0) return c.push_string({});
    int64_t total = static_cast<int64_t>(char_count(s));
    size_t from = n >= total ? 0 : skip_chars(s, total - n);
    return c.push_string(std::string_view(s).substr(from));
}

CallStatus sys_strlwr(SysCallContext& c) {
    return c.push_string(sjis::folded(text_arg(c, 0)));
}
CallStatus sys_strupr(SysCallContext& c) {
    return c.push_string(upper_cased(text_arg(c, 0)));
}

CallStatus sys_chr(SysCallContext& c) {
    std::string out;
    for (int k = 0; k < c.argc(); ++k) {
        uint32_t code = static_cast<uint32_t>(int_arg(c, k));
        // The code's bytes in memory order, least significant first, up to its first zero byte.
        for (int b = 0; b < 4 && (code & 0xFF) != 0; ++b, code >>= 8)
            out += static_cast<char>(code & 0xFF);
    }
    return c.push_string(out);
}

// =============================================================================================
// [SECTION] The table
// =============================================================================================

constexpr SysCall kGeneralCalls[] = {
    {"max", sys_max, "i a, i b, ...", "i", "the largest of its arguments"},
    {"min", sys_min, "i a, i b, ...", "i", "the smallest of its arguments"},
    {"rand!", sys_rand, "", "f", "a random number from 0 up to (not including) 1"},
    {"sin%", sys_sin, "f degrees", "f", "sine of an angle in degrees"},
    {"cos%", sys_cos, "f degrees", "f", "cosine of an angle in degrees"},
    {"tan%", sys_tan, "f degrees", "f", "tangent of an angle in degrees"},
    {"atoi", sys_atoi, "s text", "i", "the leading decimal number of a text (0 when there is none; clamped)"},
    {"itoa$", sys_itoa, "i value", "s", "the decimal text of a number"},
    {"strlen", sys_strlen, "s text", "i", "number of characters (a double-byte character counts one)"},
    {"strcmp", sys_strcmp, "s a, s b", "i",
     "-1, 0 or 1 as b sorts below, equal to or above a (character codes)"},
    {"stricmp", sys_stricmp, "s a, s b", "i", "as strcmp, ignoring the case of ASCII and full-width letters"},
    {"strstr", sys_strstr, "s text, s pattern", "i",
     "character position of the pattern in the text ignoring case, or -1"},
    {"strmid$", sys_strmid, "s text, i start, i length", "s", "length characters from character start"},
    {"strleft$", sys_strleft, "s text, i n", "s", "the first n characters"},
    {"strright$", sys_strright, "s text, i n", "s", "the last n characters"},
    {"strlwr$", sys_strlwr, "s text", "s", "lower-case copy (ASCII and full-width letters)"},
    {"strupr$", sys_strupr, "s text", "s", "upper-case copy (ASCII and full-width letters)"},
    {"chr$", sys_chr, "i code, ...", "s",
     "text of character codes (bytes least significant first; double-byte: lead + 256 x trail)"},
};
static_assert(all_names_distinct(kGeneralCalls));

} // namespace

std::span<const SysCall> general_syscalls() {
    return kGeneralCalls;
}

} // namespace tavrin
