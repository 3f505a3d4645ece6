/*
 * Encodes and decodes control records. make writes a kind character, then each value as "0x" and
 * eight lowercase hex digits, then an optional text. field and text_after read them back by fixed
 * offsets and tolerate short or malformed records instead of failing.
 */
#include "text/control_record.h"

namespace tavrin::record {

namespace {
int digit_value(char c) {
    // Each digit appears twice, once per case, so its position divided by 2 is its value; for
    // example 'B' sits at 23, giving 11.
    static constexpr std::string_view kDigits = "00112233445566778899aAbBcCdDeEfF";
    size_t at = kDigits.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at / 2);
}
} // namespace

int32_t field(std::string_view record, int index) {
    // Field 2 starts at 1 + 20 + 2 = 23, its first digit.
    size_t start = 1 + static_cast<size_t>(index) * kFieldSize + 2; // past the kind and "0x"
    uint32_t value = 0;
    for (size_t k = 0; k < 8; ++k) {
        size_t at = start + k;
        // Digits are shifted in most significant first. A record that ends after "0x12" therefore
        // reads as 0x12000000.
        value = value << 4 | static_cast<uint32_t>(at < record.size() ? digit_value(record[at]) : 0);
    }
    // The cast lets "ffffffff" read back as -1.
    return static_cast<int32_t>(value);
}

std::string_view text_after(std::string_view record, int numeric_fields) {
    size_t start = 1 + static_cast<size_t>(numeric_fields) * kFieldSize;
    return start < record.size() ? record.substr(start) : std::string_view();
}

std::string make(char kind, std::initializer_list<int32_t> values, std::string_view text) {
    std::string out(1, kind);
    out.reserve(1 + values.size() * 10 + text.size());
    for (int32_t v : values) {
        static constexpr char kDigits[] = "0123456789abcdef";
        char field_text[10] = {'0', 'x'};
        // The most significant nibble comes first; the unsigned cast writes -1 as "ffffffff".
        for (int k = 0; k < 8; ++k) field_text[2 + k] = kDigits[(static_cast<uint32_t>(v) >> (28 - 4 * k)) & 0xF];
        out.append(field_text, sizeof field_text);
    }
    out += text;
    return out;
}

} // namespace tavrin::record
