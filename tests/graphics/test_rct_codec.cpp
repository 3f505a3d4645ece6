// The engine's own picture coding: decoding rules, damaged data, the key table and the writer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/crc32.h"
#include "graphics/rct_codec.h"

namespace tavrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes RCT data into 32-bit pixels; the bool is the decoder's verdict.
std::pair<bool, Bytes> rct(const Bytes& data, int w, int h) {
    Bytes out(static_cast<size_t>(w) * h * 4, 0xEE);
    bool ok = decode_rct_pixels(data, w, h, out.data());
    return {ok, out};
}

std::pair<bool, Bytes> rc8(const Bytes& data, int w, int h) {
    Bytes out(static_cast<size_t>(w) * h, 0xEE);
    bool ok = decode_rc8_pixels(data, w, h, out.data());
    return {ok, out};
}

Bytes px(uint8_t b, uint8_t g, uint8_t r) {
    return {b, g, r, 0};
}
Bytes repeat(const Bytes& p, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RctDecode, RunsAndCopies) {
    // 1 x 1: the header's data is exactly the first pixel.
    EXPECT_EQ(rct({1, 2, 3}, 1, 1), std::make_pair(true, px(1, 2, 3)));
    // k = 0, length 5 after one pixel repeats it (an overlapping copy): 0x80 + 0*4 + 3, u16 1.
    EXPECT_EQ(rct({9, 8, 7, 0x83, 1, 0}, 6, 1), std::make_pair(true, repeat(px(9, 8, 7), 6)));
    // 0x83 with u16 0 copies 4 pixels; a short code 0x81 copies 2.
    EXPECT_EQ(rct({5, 5, 5, 0x83, 0, 0, 0x81}, 7, 1), std::make_pair(true, repeat(px(5, 5, 5), 7)));
    // A literal byte 0x7F with u16 0 is a run of 128 pixels.
    Bytes data = {0, 0, 0, 0x7F, 0, 0};
    Bytes expected = px(0, 0, 0);
    for (int i = 0; i < 128; ++i) {
        Bytes p = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
        data.insert(data.end(), p.begin(), p.end());
        expected = cat({expected, px(p[0], p[1], p[2])});
    }
    EXPECT_EQ(rct(data, 129, 1), std::make_pair(true, expected));
    // Rows: k = 9 is the pixel above. 2 x 2: first row literal, second row copied from above.
    EXPECT_EQ(rct({1, 1, 1, 0x00, 2, 2, 2, 0x80 + 9 * 4 + 1}, 2, 2),
              std::make_pair(true, cat({px(1, 1, 1), px(2, 2, 2), px(1, 1, 1), px(2, 2, 2)})));
    // A period-2 pattern repeated over a long run.
    EXPECT_EQ(rct({1, 0, 0, 0x00, 2, 0, 0, 0x84 + 3, 10, 0}, 16, 1),
              std::make_pair(true, repeat(cat({px(1, 0, 0), px(2, 0, 0)}), 8)));
}

TEST(RctDecode, DamagedDataStopsWithoutReadingOutside) {
    struct Case {
        const char* what;
        Bytes data;
        int w, h;
    } cases[] = {
        {"no data", {}, 2, 1},
        {"first pixel cut", {1, 2}, 1, 1},
        {"ends before the next control", {1, 2, 3}, 2, 1},
        {"literal run cut", {1, 2, 3, 0x01, 4, 5, 6}, 3, 1},
        {"long run length cut", {1, 2, 3, 0x7F, 0}, 300, 1},
        {"literal past the picture", {1, 2, 3, 0x05, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}, 3, 1},
        {"copy past the picture", {1, 2, 3, 0x83, 9, 0}, 4, 1},
        {"copy length cut", {1, 2, 3, 0x83, 9}, 20, 1},
        {"reference before the start", {1, 2, 3, 0x80 + 1 * 4}, 4, 1},     // two pixels back from pixel 1
        {"row above before the start", {1, 2, 3, 0x80 + 9 * 4}, 4, 4},     // the pixel above pixel 1
        {"forward reference past the end", {1, 2, 3, 0x80 + 6 * 4}, 1, 2}, // (+3, -1) on a 1-wide picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(rct(c.data, c.w, c.h).first);
    }
}

TEST(Rc8Decode, RunsCopiesAndDamage) {
    // 0x80 copies 3, 0x87 with u16 0 copies 10.
    EXPECT_EQ(rc8({7, 0x80}, 4, 1), std::make_pair(true, Bytes(4, 7)));
    EXPECT_EQ(rc8({7, 0x87, 0, 0}, 11, 1), std::make_pair(true, Bytes(11, 7)));
    // Literal 0x7F, u16 0: 128 bytes.
    Bytes data = {1, 0x7F, 0, 0};
    Bytes expected = {1};
    for (int i = 0; i < 128; ++i) {
        data.push_back(uint8_t(i));
        expected.push_back(uint8_t(i));
    }
    EXPECT_EQ(rc8(data, 129, 1), std::make_pair(true, expected));
    // k = 7 is the byte above: 3 x 2, second row from the first.
    EXPECT_EQ(rc8({1, 0x01, 2, 3, 0x80 + 7 * 8}, 3, 2), std::make_pair(true, Bytes{1, 2, 3, 1, 2, 3}));

    EXPECT_FALSE(rc8({}, 1, 1).first);
    EXPECT_FALSE(rc8({1, 0x80 + 7 * 8}, 4, 4).first); // above the first row
    EXPECT_FALSE(rc8({1, 0x87, 5}, 30, 1).first);     // length cut
    EXPECT_FALSE(rc8({1, 0x87, 50, 0}, 30, 1).first); // past the end
    EXPECT_FALSE(rc8({1, 0x03, 1, 2}, 8, 1).first);   // literal cut
}

TEST(RctHeader, KnownTagsOnly) {
    Bytes h = {0x98, 0x5A, 0x92, 0x9A, 'T', 'S', '0', '1', 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0};
    auto parsed = parse_rct_header(h);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->tag, RctTag::ScrambledDifference);
    EXPECT_EQ(parsed->width, 3);
    EXPECT_EQ(parsed->height, -2);
    EXPECT_EQ(parsed->length, 9);
    h[7] = '2';
    EXPECT_FALSE(parse_rct_header(h));
    h[7] = '0';
    h[0] = 0;
    EXPECT_FALSE(parse_rct_header(h));
    EXPECT_FALSE(parse_rct_header(Bytes(19, 0)));
    auto made = make_rct_header(5, 6, 7);
    auto back = parse_rct_header(made);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tag, RctTag::Plain);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 6);
    EXPECT_EQ(back->length, 7);
}

TEST(RctKey, TableAndUnscramble) {
    RctKeyTable table{};
    build_rct_key_table("", table);
    EXPECT_EQ(table, RctKeyTable{}); // an empty key changes nothing
    build_rct_key_table("secret", table);
    uint32_t c = crc32("secret");
    for (uint32_t i : {0u, 1u, 100u, 255u})
        EXPECT_EQ(table[i], detail::kCrc32Table[(i + (c & 0xFF)) & 0xFF] ^ c) << i;

    // Byte j uses byte j mod 1024 of the table in little-endian order.
    Bytes block(1030, 0);
    unscramble_rct(block, table);
    EXPECT_EQ(block[0], uint8_t(table[0]));
    EXPECT_EQ(block[1], uint8_t(table[0] >> 8));
    EXPECT_EQ(block[7], uint8_t(table[1] >> 24));
    EXPECT_EQ(block[1025], block[1]);
    unscramble_rct(block, table);
    EXPECT_EQ(block, Bytes(1030, 0));
    EXPECT_TRUE(rct_key_matches(Bytes{1, 'T', 'S'}));
    EXPECT_FALSE(rct_key_matches(Bytes{'S', 'T'}));
    EXPECT_FALSE(rct_key_matches(Bytes{'S'}));
}

TEST(RctEncode, RoundTripsEveryShape) {
    std::mt19937 rng(5);
    struct Shape {
        int w, h;
        int colours; // few colours give many matches
    } shapes[] = {{1, 1, 256}, {1, 7, 2}, {2, 5, 2}, {3, 4, 3}, {5, 1, 1}, {17, 9, 4}, {64, 40, 256}, {300, 3, 1},
                  {700, 100, 2}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " colours " << s.colours);
        Bytes packed(size_t(s.w) * s.h * 3);
        for (auto& b : packed) b = uint8_t(rng() % s.colours * (255 / std::max(1, s.colours - 1)));
        Bytes data = encode_rct_pixels(packed.data(), s.w, s.h);
        auto [ok, out] = rct(data, s.w, s.h);
        ASSERT_TRUE(ok);
        for (size_t i = 0; i < size_t(s.w) * s.h; ++i) {
            ASSERT_EQ(out[i * 4 + 0], packed[i * 3 + 0]) << i;
            ASSERT_EQ(out[i * 4 + 1], packed[i * 3 + 1]) << i;
            ASSERT_EQ(out[i * 4 + 2], packed[i * 3 + 2]) << i;
            ASSERT_EQ(out[i * 4 + 3], 0) << i;
        }
    }
}

TEST(RctEncode, CodesAsWritten) {
    // One colour: the first pixel raw, then one long copy of k = 0.
    Bytes packed(10 * 3, 4);
    EXPECT_EQ(encode_rct_pixels(packed.data(), 10, 1), (Bytes{4, 4, 4, 0x83, 5, 0}));
    // Three different pixels: a literal run of two after the first.
    Bytes three = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    EXPECT_EQ(encode_rct_pixels(three.data(), 3, 1), (Bytes{1, 1, 1, 0x01, 2, 2, 2, 3, 3, 3}));
    // A run of 200 distinct pixels uses the long literal form.
    Bytes many;
    for (int i = 0; i < 201; ++i) many.insert(many.end(), {uint8_t(i), 0, uint8_t(255 - i)});
    Bytes coded = encode_rct_pixels(many.data(), 201, 1);
    ASSERT_GE(coded.size(), 6u);
    EXPECT_EQ(coded[3], 0x7F);
    EXPECT_EQ(coded[4] | coded[5] << 8, 200 - 128);
}

} // namespace
} // namespace tavrin
