// Decimal text to int with the C library's atoi rules: leading white space skipped, an optional
// sign, digits up to the first non-digit; no digits give 0. Unlike atoi, an out-of-range number is
// clamped to the int range instead of being undefined.
#pragma once
#include <climits>
#include <cstdint>
#include <string_view>

namespace tavrin {

constexpr int parse_c_int(std::string_view text) {
    size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1; // clamped below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

static_assert(parse_c_int("  -12x") == -12);
static_assert(parse_c_int("abc") == 0);
static_assert(parse_c_int("99999999999") == INT_MAX);
static_assert(parse_c_int("-2147483648") == INT_MIN);

} // namespace tavrin
