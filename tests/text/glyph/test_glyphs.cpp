// The glyph renderer with the installed IPA faces: widths as drawing and line breaking count
// them, the glyph cache filled and used with the same pixels, thickening, vertical writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.h"
#include "support/test_platform.h"
#include "text/glyph/glyphs.h"

namespace tavrin::test {
namespace {

constexpr char kA[] = "\x82\xa0";           // あ
constexpr char kLongVowel[] = "\x81\x5b";   // ー
constexpr char kFullStop[] = "\x81\x42";    // 。
constexpr char kMincho[] = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9"; // ＭＳ 明朝

// Members are built in declaration order. The folder and platform must exist before the engine
// takes them, and glyphs refers into the finished engine, so reordering these fields breaks
// construction.
class GlyphsTest : public testing::Test {
protected:
    TempDir dir;
    TestPlatform platform;
    // The engine works in the temporary folder, given with its trailing slash.
    Engine engine{platform, dir.slash()};
    Glyphs& glyphs = engine.glyphs;

    GlyphsTest() { engine.diag.set_log_folder(dir.slash()); } // the face choices are logged

    // A 32-bit page cleared to black; returns its id.
    PageId page(int32_t w = 200, int32_t h = 60) { return engine.graphics.create_page(w, h, 32)->id; }

    // Red bytes of a page rectangle, row by row.
    std::vector<uint8_t> reds(PageId id, int32_t x, int32_t y, int32_t w, int32_t h) {
        const Page& p = *engine.graphics.find_page(id);
        std::vector<uint8_t> out;
        for (int32_t row = y; row < y + h; ++row)
            for (int32_t col = x; col < x + w; ++col) out.push_back(p.row(row)[col * 4 + 2]);
        return out;
    }

    // The bounding box of lit pixels: {left, top, right, bottom} (exclusive), or all 0.
    std::array<int32_t, 4> ink_box(PageId id) {
        const Page& p = *engine.graphics.find_page(id);
        // The box starts inverted, with left and top at the far edge and right and bottom at 0, so
        // the first lit pixel sets all four.
        std::array<int32_t, 4> box{p.width, p.height, 0, 0};
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x)
                if (p.row(y)[x * 4 + 2] > 128) {
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
                }
        // A right edge still at 0 means nothing was lit.
        return box[2] ? box : std::array<int32_t, 4>{};
    }
};

TEST_F(GlyphsTest, WidthsForDrawingAndForLineBreaking) {
    TextStyle style;
    glyphs.set_antialias(1);
    // Scale 4: 80 samples of a full-width character make 20 pixels; a one-byte character of
    // 40 samples counts 10 for line breaking and advances 9 when drawn.
    EXPECT_EQ(glyphs.break_width(style, kA), 20);
    EXPECT_EQ(glyphs.break_width(style, "A"), 10);
    std::vector<int32_t> widths;
    // Drawing advances 20 + 9 + 20 = 49, with one width entry per character.
    EXPECT_EQ(glyphs.measure_text(style, std::string(kA) + "A" + kA, &widths), 49);
    EXPECT_EQ(widths, (std::vector<int32_t>{20, 9, 20}));
    // Scale 1: no correction.
    glyphs.set_antialias(0);
    EXPECT_EQ(glyphs.break_width(style, "A"), 10);
    // Two one-byte characters at 10 each.
    EXPECT_EQ(glyphs.measure_text(style, "AA"), 20);
    // An odd height widens the font by half the scale: 4 * 10 + 2 samples round up to 11.
    glyphs.set_antialias(1);
    style.height = 21;
    EXPECT_EQ(glyphs.break_width(style, "A"), 11);
}

TEST_F(GlyphsTest, MinchoFacesAreThickened) {
    TextStyle style;
    glyphs.set_face(style, kMincho);
    EXPECT_EQ(style.thicken, 1);
    glyphs.set_face(style, std::string("@") + kMincho);
    EXPECT_EQ(style.thicken, 1);
    glyphs.set_face(style, kDefaultFaceSjis);
    EXPECT_EQ(style.thicken, 0);
    // "明朝" must be whole characters: the bytes 0x96 0xBE inside other characters do not count.
    glyphs.set_face(style, "\x81\x96\xbe\x92\xa9\x41");
    EXPECT_EQ(style.thicken, 0);
}

TEST_F(GlyphsTest, CacheHitOnlyForTheAntiAliasedSize) {
    TextStyle style;
    // The default style matches this face and size, so only the scale and the height vary below.
    glyphs.set_font_cache(kDefaultFaceSjis, 20, 10);
    glyphs.set_antialias(1);
    glyphs.make_font(style, 4);
    EXPECT_EQ(style.cache_hit, 1);
    glyphs.make_font(style, 1);
    EXPECT_EQ(style.cache_hit, 0) << "mode 0 never uses the cache";
    // A height the cache was not made for misses even at scale 4.
    style.height = 24;
    glyphs.make_font(style, 4);
    EXPECT_EQ(style.cache_hit, 0);
}

TEST_F(GlyphsTest, CachedGlyphsDrawTheSamePixelsAsTheFontEngine) {
    glyphs.set_antialias(1);
    glyphs.set_font_cache(kDefaultFaceSjis, 20, 10);
    const std::string text = std::string(kA) + "Ag" + kFullStop + "1";
    TextStyle style;
    style.pen_x = 3;
    style.pen_y = 5;
    PageId first = page(), second = page();
    // The first draw rasterises with the font engine and stores each glyph, marking the cache
    // modified. The second draw, on a fresh page, reads the glyphs back from the cache.
    TextRect r1 = glyphs.draw_text(style, first, text);
    EXPECT_TRUE(glyphs.cache().modified);
    EXPECT_EQ(glyphs.cache().width(glyph_index(kA)), 20);
    EXPECT_EQ(glyphs.cache().width('A'), 10) << "stored at the rounded width";
    TextRect r2 = glyphs.draw_text(style, second, text);
    // The widths are あ 20, A 9, g 9, 。 20 and 1 9, for 67 pixels in all.
    EXPECT_EQ(r1.width, 20 + 9 + 9 + 20 + 9);
    EXPECT_EQ(r1.height, 20);
    EXPECT_EQ(r2.width, r1.width);
    EXPECT_EQ(reds(first, 0, 0, 200, 60), reds(second, 0, 0, 200, 60));
    auto box = ink_box(first);
    EXPECT_GE(box[0], 3);
    EXPECT_GE(box[1], 5);
    EXPECT_LE(box[2], 3 + r1.width);
    EXPECT_LE(box[3], 5 + 20);
    // The last character starts at 3 + 58 = 61, so ink past 63 lies in it.
    EXPECT_GT(box[2], 3 + 60) << "the text reaches its last character";
}

TEST_F(GlyphsTest, DecorationEnlargesTheRectangle) {
    glyphs.set_antialias(1);
    TextStyle style;
    style.decoration = 0x000000FF; // a red shadow: height 20 gives e = 1, f = 2
    style.color = 0x00FF00;
    TextRect r = glyphs.draw_text(style, page(), std::string(kA) + kA);
    // Height 20 gives e = 1 and f = 2, so the shadow adds f + 1 = 3 along and e = 1 across.
    EXPECT_EQ(r.width, 40 + 3);
    EXPECT_EQ(r.height, 20 + 1);
    // -1 means no decoration, so the rectangle is the plain text size.
    style.decoration = -1;
    r = glyphs.draw_text(style, page(), std::string(kA) + kA);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 20);
}

TEST_F(GlyphsTest, VerticalTextRunsDownTheColumnLeftOfThePen) {
    glyphs.set_antialias(1);
    TextStyle style;
    glyphs.set_face(style, std::string("@") + kDefaultFaceSjis);
    style.pen_x = 40;
    style.pen_y = 2;
    PageId id = page(60, 120);
    TextRect r = glyphs.draw_text(style, id, std::string(kA) + kA + kA);
    // The column lies left of the pen, at 40 - 20 = 20, and three characters stack to a height of
    // 60.
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.width, 20);
    EXPECT_EQ(r.height, 60);
    auto box = ink_box(id);
    EXPECT_GE(box[0], 20);
    EXPECT_LE(box[2], 40);
    EXPECT_GT(box[3] - box[1], 45) << "three characters one below the other";
}

TEST_F(GlyphsTest, VerticalFormsOfTheLongVowelMarkAndFullStop) {
    glyphs.set_antialias(1);
    TextStyle horizontal, vertical;
    glyphs.set_face(vertical, std::string("@") + kDefaultFaceSjis);
    // A vertical pen at x 20 puts the column at 0 to 20, filling the 20-wide page.
    vertical.pen_x = 20;
    PageId h = page(20, 20), v = page(20, 20);
    glyphs.draw_text(horizontal, h, kLongVowel);
    glyphs.draw_text(vertical, v, kLongVowel);
    auto hb = ink_box(h), vb = ink_box(v);
    EXPECT_GT(hb[2] - hb[0], hb[3] - hb[1]) << "a horizontal bar in horizontal text";
    EXPECT_GT(vb[3] - vb[1], vb[2] - vb[0]) << "a vertical bar in vertical text";
    // The full stop sits low left in a horizontal cell, high right in a vertical one.
    PageId hs = page(20, 20), vs = page(20, 20);
    glyphs.draw_text(horizontal, hs, kFullStop);
    glyphs.draw_text(vertical, vs, kFullStop);
    auto hsb = ink_box(hs), vsb = ink_box(vs);
    EXPECT_LT(hsb[0], 10);
    EXPECT_GT(hsb[1], 8);
    EXPECT_GE(vsb[0], 9);
    EXPECT_LT(vsb[3], 12);
}

TEST_F(GlyphsTest, FlushWritesTheCacheAtomicallyAndReadsItBack) {
    glyphs.set_antialias(1);
    glyphs.set_font_cache(kDefaultFaceSjis, 20, 10);
    TextStyle style;
    PageId first = page();
    glyphs.draw_text(style, first, std::string(kA) + "Z");
    // Flushing writes the cache file and deactivates the cache, so the set_font_cache below must
    // load it from disk.
    glyphs.flush_font_cache();
    EXPECT_FALSE(glyphs.cache().active());
    const std::string path =
        glyphs.cache_folder() + font_cache_file_name(kDefaultFaceSjis, 40, 80, false);
    auto size = fs::file_size(path);
    ASSERT_TRUE(size.has_value());
    // The header, the 4-byte word, あ at 20 columns by 20 rows, and Z at 10 by 20.
    EXPECT_EQ(*size, static_cast<int64_t>(327960 + 4 + 20 * 20 + 10 * 20));
    glyphs.set_font_cache(kDefaultFaceSjis, 20, 10);
    EXPECT_EQ(glyphs.cache().width('Z'), 10);
    // A freshly loaded cache is unmodified, and it stays so while every glyph drawn is found in
    // it.
    EXPECT_FALSE(glyphs.cache().modified);
    PageId second = page();
    glyphs.draw_text(style, second, std::string(kA) + "Z");
    EXPECT_FALSE(glyphs.cache().modified) << "everything came from the cache";
    EXPECT_EQ(reds(first, 0, 0, 200, 60), reds(second, 0, 0, 200, 60));
}

TEST_F(GlyphsTest, StyleStacksBelongToTheirThread) {
    ScriptThread& a = engine.script.create_thread();
    ScriptThread& b = engine.script.create_thread();
    // A thread that has never touched its styles has an empty stack.
    EXPECT_EQ(glyphs.style_depth(a), 0u);
    glyphs.style(a).pen_x = 7;
    // Reading style(a) gave a its first entry. The push adds a second entry, whose pen_x reads 0
    // rather than the 7 set below it.
    glyphs.push_style(a);
    EXPECT_EQ(glyphs.style_depth(a), 2u);
    EXPECT_EQ(glyphs.style(a).pen_x, 0);
    // b's stack is separate, and reading it gives b one entry, as checked after a is deleted.
    EXPECT_EQ(glyphs.style(b).pen_x, 0);
    // Deleting a thread drops its own stack and leaves the others as they were.
    engine.script.delete_thread(&a);
    EXPECT_EQ(glyphs.style_depth(b), 1u);
    ScriptThread& c = engine.script.create_thread();
    EXPECT_EQ(glyphs.style_depth(c), 0u) << "a new thread (perhaps at the old address) starts empty";
}

} // namespace
} // namespace tavrin::test
