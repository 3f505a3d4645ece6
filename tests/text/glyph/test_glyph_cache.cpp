// The glyph cache and its file: names, the fresh size, round trips, growth, and damaged files
// that must be refused without reading past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/glyph/glyph_cache.h"
#include "text/text_style.h"

namespace tavrin {
namespace {

constexpr char kMinchoSjis[] = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9"; // ＭＳ 明朝

// Writes v little-endian at byte `at`, the order the file uses for its 32-bit fields.
void put_u32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Positions in the file: one width byte per 16-bit glyph index from 268, and a four-byte offset
// per index from kOffsetsAt. The used count is at kUsedAt, with the capacity word just before it.
// The face takes bytes 0 to 259, the width 260 and the height 264.
constexpr size_t kWidthsAt = 268, kOffsetsAt = 268 + 65536, kUsedAt = 268 + 65536 * 5 + 4;

// Sizes are zero-padded to at least three digits but never cut, as 1200x2400 shows; the smart flag
// turns the prefix fc_ into fca_.
TEST(GlyphCacheFile, NamesCarryFaceWidthAndHeightInThreeDigits) {
    struct Case {
        std::string face;
        int32_t width, height;
        bool smart;
        std::string expected;
    };
    const Case kCases[] = {
        // height 24, width 12: cache width 48, cache height 96.
        {kDefaultFaceSjis, 48, 96, false, std::string("fc_") + kDefaultFaceSjis + "_048x096.fcd"},
        {kDefaultFaceSjis, 48, 96, true, std::string("fca_") + kDefaultFaceSjis + "_048x096.fcd"},
        {std::string("@") + kMinchoSjis, 40, 80, false, std::string("fc_@") + kMinchoSjis + "_040x080.fcd"},
        {"Big", 1200, 2400, false, "fc_Big_1200x2400.fcd"},
        // Faces cannot lead out of the folder; "ソ" (0x83 0x5C) keeps its trail byte.
        {"../up", 8, 16, false, "fc_.._up_008x016.fcd"},
        {"a\\b\x01", 8, 16, false, "fc_a_b__008x016.fcd"},
        {"\x83\x5c", 8, 16, false, "fc_\x83\x5c_008x016.fcd"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(font_cache_file_name(c.face, c.width, c.height, c.smart), c.expected);
    }
}

TEST(GlyphCacheFile, FreshCacheIsTheHeaderAndFourBytes) {
    GlyphCache cache;
    cache.start_empty(kDefaultFaceSjis, 40, 80);
    // used() counts the four-byte word that opens the glyph data, so an empty cache already uses
    // 4.
    EXPECT_EQ(cache.used(), 4u);
    EXPECT_EQ(cache.capacity(), kFontCacheStep);
    // The fixed header is 327960 bytes; glyph data follows it, and glyph offsets are counted from
    // the start of that data.
    EXPECT_EQ(cache.serialize().size(), 327960u + 4u);
    EXPECT_FALSE(cache.modified);
}

// A cache of face "F", width 8 (cache 32) and 4 rows (cache height 16) with two glyphs.
std::string two_glyph_file(GlyphCache& cache) {
    cache.start_empty("F", 32, 16);
    // A bitmap is width times rows bytes, the rows being a quarter of the cache height: 3 * 4 and
    // 8 * 4.
    std::vector<uint8_t> a(3 * 4), b(8 * 4);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(200 + i);
    EXPECT_TRUE(cache.store('A', 3, a.data()));
    EXPECT_TRUE(cache.store(glyph_index("\x82\xa0"), 8, b.data())); // あ: index 0xA082
    // Storing marks the cache modified, which start_empty does not.
    EXPECT_TRUE(cache.modified);
    return cache.serialize();
}

TEST(GlyphCacheFile, RoundTripKeepsEveryGlyph) {
    GlyphCache written;
    std::string file = two_glyph_file(written);
    // The header, the 4-byte word, then 12 bytes for A and 32 for あ.
    ASSERT_EQ(file.size(), 327960u + 4 + 12 + 32);
    GlyphCache read;
    ASSERT_TRUE(read.load(file, "F", 32, 16));
    EXPECT_EQ(read.face(), "F");
    EXPECT_EQ(read.width('A'), 3);
    EXPECT_EQ(read.width(0xA082), 8);
    // glyph_index puts the lead byte low, so the byte-swapped index holds nothing.
    EXPECT_EQ(read.width(0x82A0), 0);
    ASSERT_NE(read.bitmap('A'), nullptr);
    // These are the last byte of each bitmap: A's bytes ran 0 to 11, and あ's 200 to 231.
    EXPECT_EQ(read.bitmap('A')[11], 11);
    EXPECT_EQ(read.bitmap(0xA082)[31], 231);
    EXPECT_EQ(read.bitmap('B'), nullptr);
    // Loading sets the capacity to the used size plus one step, not to the value stored in the
    // file.
    EXPECT_EQ(read.capacity(), read.used() + kFontCacheStep);
    EXPECT_FALSE(read.modified);
    // Written again, the file is the same but for the capacity, which reading sets afresh.
    std::string again = read.serialize(), original = file;
    // Zero the capacity word in both copies, so that only this word is left out of the comparison.
    put_u32(again, kUsedAt - 4, 0);
    put_u32(original, kUsedAt - 4, 0);
    EXPECT_EQ(again, original);
}

TEST(GlyphCacheFile, GlyphDataGrowsInSteps) {
    GlyphCache cache;
    cache.start_empty("F", 40, 400); // 100 rows: a glyph of width 255 takes 25500 bytes
    std::vector<uint8_t> glyph(255 * 100, 7);
    for (uint16_t i = 1; i <= 20; ++i) ASSERT_TRUE(cache.store(i, 255, glyph.data()));
    EXPECT_EQ(cache.capacity(), kFontCacheStep); // 4 + 20 * 25500 = 510004: still fits
    // The 21st glyph needs 4 + 21 * 25500 = 535504 bytes, more than one step, so the capacity
    // grows by exactly one step. kFontCacheStep therefore lies between 510004 and 535503.
    ASSERT_TRUE(cache.store(21, 255, glyph.data()));
    EXPECT_EQ(cache.capacity(), 2 * kFontCacheStep);
    EXPECT_EQ(cache.bitmap(21)[25499], 7);
}

TEST(GlyphCacheFile, DamagedFilesAreRefused) {
    GlyphCache good;
    const std::string file = two_glyph_file(good);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Returns a copy of the good file with the change applied, leaving `file` itself intact for
    // the other cases and the final check.
    auto with = [&](auto change) {
        std::string s = file;
        change(s);
        return s;
    };
    // Each case is a valid file with one thing wrong. That is its size, the face, width or height
    // it was made for, or the used count. Otherwise the width and offset tables disagree with each
    // other or with the data.
    const Case kCases[] = {
        {"empty", ""},
        {"shorter than the header", file.substr(0, 1000)},
        {"header without its glyph data", file.substr(0, 327960)},
        {"one byte short", file.substr(0, file.size() - 1)},
        {"one byte long", file + "x"},
        {"another face", with([](std::string& s) { s[0] = 'G'; })},
        {"face without its NUL", with([](std::string& s) { std::memset(s.data(), 'F', 260); })},
        {"another width", with([](std::string& s) { put_u32(s, 260, 36); })},
        {"another height", with([](std::string& s) { put_u32(s, 264, 20); })},
        {"used below 4", with([](std::string& s) { put_u32(s, kUsedAt, 3); })},
        {"used past the end", with([](std::string& s) { put_u32(s, kUsedAt, 0xFFFFFFF0u); })},
        {"offset past the data", with([](std::string& s) { put_u32(s, kOffsetsAt + 4 * 'A', 45); })},
        {"bitmap runs past the data", with([](std::string& s) { put_u32(s, kOffsetsAt + 4 * 'A', 40); })},
        {"offset inside the used word", with([](std::string& s) { put_u32(s, kOffsetsAt + 4 * 'A', 2); })},
        {"width without an offset", with([](std::string& s) { s[kWidthsAt + 'Z'] = 5; })},
        {"offset without a width", with([](std::string& s) { put_u32(s, kOffsetsAt + 4 * 'Z', 4); })},
        {"width too large", with([](std::string& s) { s[kWidthsAt + 'A'] = static_cast<char>(250); })},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GlyphCache cache;
        // Exactly sized copies, so that a read past the end is a sanitizer report.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_FALSE(cache.load(std::string_view(exact.data(), exact.size()), "F", 32, 16));
        // A refused load must also leave the cache inactive.
        EXPECT_FALSE(cache.active());
    }
    GlyphCache cache;
    // The same file undamaged loads, so the refusals above come from the damage alone.
    EXPECT_TRUE(cache.load(file, "F", 32, 16)) << "the undamaged file is accepted";
}

} // namespace
} // namespace tavrin
