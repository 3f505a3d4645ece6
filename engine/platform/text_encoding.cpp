#include "platform/text_encoding.h"

#include <iconv.h>

namespace tavrin {

namespace {

std::optional<std::string> convert(const char* to, const char* from, std::string_view text, bool lossy) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.resize(text.size() * 3 + 4);
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* dst = out.data();
    size_t out_left = out.size();
    bool ok = true;
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1)) break;
        if (!lossy || out_left == 0) {
            ok = false;
            break;
        }
        // Skip one byte that has no form and mark it.
        *dst++ = '?';
        --out_left;
        ++in;
        --in_left;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

} // namespace

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ASCII reads the same in both encodings; most names are plain ASCII, and opening a converter
// costs far more than the conversion.
std::optional<std::string> cp932_to_utf8(std::string_view sjis) {
    if (is_ascii(sjis)) return std::string(sjis);
    return convert("UTF-8", "CP932", sjis, false);
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    return convert("CP932", "UTF-8", utf8, false);
}

std::string cp932_to_utf8_lossy(std::string_view sjis) {
    if (is_ascii(sjis)) return std::string(sjis);
    return convert("UTF-8", "CP932", sjis, true).value_or(std::string());
}

} // namespace tavrin
