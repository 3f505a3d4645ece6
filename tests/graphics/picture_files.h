// Small picture files made in tests: RCT through the engine's writer, RC8 and BMP by hand.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_writer.h"
#include "graphics/rct_codec.h"

namespace tavrin::test {

inline std::string as_string(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// An RCT file whose pixel (x, y) is colour(x, y) = blue, green, red packed as 0xRRGGBB.
inline std::string make_rct(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    PageList pages;
    Page* p = pages.create(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = colour(x, y);
            uint8_t* px = p->row(y) + x * 4;
            px[0] = uint8_t(c);
            px[1] = uint8_t(c >> 8);
            px[2] = uint8_t(c >> 16);
        }
    return as_string(encode_rct_file(*p));
}

// A 20-byte header with any tag.
inline std::string rct_header(const char* tag, int32_t w, int32_t h, int32_t length) {
    std::string s = {char(0x98), char(0x5A), char(0x92), char(0x9A)};
    s += std::string(tag, 4);
    for (int32_t v : {w, h, length})
        for (int i = 0; i < 4; ++i) s += char(uint32_t(v) >> (8 * i));
    return s;
}

// An RC8 file of literal runs; palette entry i is (blue i, green 255 - i, red i / 2).
inline std::string make_rc8(int w, int h, const std::function<uint8_t(int, int)>& index) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(index(x, y));
    std::string data(1, char(pixels[0]));
    for (size_t at = 1; at < pixels.size();) {
        size_t n = std::min<size_t>(127, pixels.size() - at);
        data += char(n - 1);
        data.append(reinterpret_cast<const char*>(&pixels[at]), n);
        at += n;
    }
    std::string file = rct_header("8_00", w, h, int32_t(data.size()));
    for (int i = 0; i < 256; ++i) {
        file += char(i);
        file += char(255 - i);
        file += char(i / 2);
    }
    return file + data;
}

// A difference picture ("TC01") with the given base name and pixels.
inline std::string make_difference_rct(int w, int h, const std::string& base,
                                       const std::function<uint32_t(int, int)>& colour) {
    std::string plain = make_rct(w, h, colour);
    std::string file = plain.substr(0, 20);
    file.replace(4, 4, "TC01");
    uint16_t n = uint16_t(base.size() + 1);
    file += char(n & 0xFF);
    file += char(n >> 8);
    file += base;
    file += '\0';
    return file + plain.substr(20);
}

} // namespace tavrin::test
