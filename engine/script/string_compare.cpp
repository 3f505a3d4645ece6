/*
 * Orders two strings character by character and returns -1, 0 or 1. ASCII letters fold to lower
 * case, and one double-byte range folds too, so those pairs compare equal. Only the first 2047
 * bytes of each string take part.
 */
#include "script/string_compare.h"

#include <algorithm>
#include <cstdint>

#include "common/sjis.h"

namespace tavrin {

namespace {

constexpr size_t kCompareLimit = 2047;

// The next character's folded code, advancing i.
uint32_t next_code(std::string_view s, size_t& i) {
    // A lead byte that is the last byte takes the single-byte path.
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (sjis::is_lead_byte(b) && i + 1 < s.size()) {
        uint8_t trail = static_cast<uint8_t>(s[i + 1]);
        i += 2;
        // After lead byte 0x82, trail bytes 0x60–0x79 move to 0x81–0x9A. For example, 0x82 0x60
        // compares equal to 0x82 0x81.
        if (b == 0x82 && trail >= 0x60 && trail <= 0x79) trail = static_cast<uint8_t>(trail + 0x21);
        return static_cast<uint32_t>(b) << 8 | trail;
    }
    ++i;
    return b >= 'A' && b <= 'Z' ? b + 32u : b;
}

} // namespace

int compare_script_strings(std::string_view a, std::string_view b) {
    a = a.substr(0, std::min(a.size(), kCompareLimit));
    b = b.substr(0, std::min(b.size(), kCompareLimit));
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        uint32_t ca = next_code(a, i), cb = next_code(b, j);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one string is a prefix of the other, the longer one sorts after it.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace tavrin
