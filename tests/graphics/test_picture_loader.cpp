// The picture loader: name resolution, the engine's own formats as files, difference pictures,
// scrambled pictures, the cache and its counters, and bad files.
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "graphics/picture_files.h"
#include "graphics/picture_test_util.h"
#include "platform/memory_info.h"
#include "tavrin_messages.h"

namespace tavrin::test {
namespace {

// A test colour 0xRRGGBB that changes with both x and y. For example, (1, 2) gives red 59, green 5
// and blue 6, which is 0x3B0506.
uint32_t pattern(int x, int y) {
    return uint32_t((x * 37 + y * 11) & 0xFF) << 16 | uint32_t((x * 5) & 0xFF) << 8 | uint32_t(y * 3 & 0xFF);
}

// The colour (0xRRGGBB) of a 32-bit page's pixel.
uint32_t colour_at(const Page& p, int x, int y) {
    const uint8_t* px = p.row(y) + x * 4;
    // Pages store each pixel as blue, green, red, then a fourth byte, so byte 2 is red.
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
}

class LoaderTest : public PictureTest {};

TEST_F(LoaderTest, ResolutionOrderAndNameForms) {
    // The one-byte contents are never decoded; resolve succeeds on them, so these checks turn only
    // on which names exist.
    write("bg01.png", "x");
    write("bg01.rct", "x");
    write("ev02.rc8", "x");
    write("ev03.jpg", "x");
    write("ev03.bmp", "x");
    mount();
    // bg01.png is chosen over bg01.rct.
    EXPECT_EQ(loader().resolve("bg01"), std::optional<std::string>("bg01.png"));
    EXPECT_EQ(loader().resolve("BG01.jpg"), std::optional<std::string>("bg01.png")); // extension dropped, case folded
    // Directories with either kind of separator, and any requested extension, are dropped before
    // the lookup.
    EXPECT_EQ(loader().resolve("some\\folder/bg01.rc8"), std::optional<std::string>("bg01.png"));
    EXPECT_EQ(loader().resolve("ev02"), std::optional<std::string>("ev02.rc8"));
    // ev03.bmp wins over ev03.jpg.
    EXPECT_EQ(loader().resolve("ev03"), std::optional<std::string>("ev03.bmp"));
    EXPECT_EQ(loader().resolve("missing"), std::nullopt);
    EXPECT_EQ(loader().resolve("ev02_"), std::nullopt);
    // Only the last extension goes, so c.d.png gives c.d.
    EXPECT_EQ(PictureLoader::base_name("a\\b/c.d.png"), "c.d");
    // A companion name ends in an underscore just before its extension.
    EXPECT_TRUE(PictureLoader::is_companion_name("x_.png"));
    EXPECT_FALSE(PictureLoader::is_companion_name("x.png"));
    // "\x81\x5F" is one double-byte character whose trail byte looks like "_".
    EXPECT_FALSE(PictureLoader::is_companion_name("x\x81\x5F"));
}

TEST_F(LoaderTest, EngineFormatsLoadWithTheirSizes) {
    // A 7x5 patterned picture, a 1x1 one and a 3x4 8-bit one, all in the engine's own formats.
    write("pic.rct", make_rct(7, 5, pattern));
    write("one.rct", make_rct(1, 1, [](int, int) { return 0x123456u; }));
    write("mask.rc8", make_rc8(3, 4, [](int x, int y) { return uint8_t(x * 10 + y); }));
    mount();
    // The header is 20 bytes long, so 20 + 3 = 23: a 1x1 picture carries only its one pixel.
    EXPECT_EQ(dir.read("data/one.rct").size(), 23u); // header and exactly 3 data bytes

    int32_t w = 0, h = 0;
    ASSERT_TRUE(loader().picture_size("pic.rct", w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    const Page& pic = page(loader().load_new("pic.rct"));
    ASSERT_EQ(pic.bits_per_pixel, 32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            ASSERT_EQ(colour_at(pic, x, y), pattern(x, y));
            // The fourth byte of every decoded pixel is 0.
            ASSERT_EQ(pic.row(y)[x * 4 + 3], 0);
        }
    EXPECT_EQ(colour_at(page(loader().load_new("one.rct")), 0, 0), 0x123456u);

    ASSERT_TRUE(loader().picture_size("mask.rc8", w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 4);
    const Page& mask = page(loader().load_new("mask.rc8"));
    ASSERT_TRUE(mask.is_8bit);
    // Rows of the 8-bit page are padded, so width 3 gives a stride of 4.
    EXPECT_EQ(mask.stride, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) ASSERT_EQ(mask.row(y)[x], x * 10 + y);
    // The mask's palette is a fixed table with four bytes per entry; one entry is checked byte by
    // byte.
    EXPECT_EQ(mask.palette[200 * 4 + 0], 200);
    EXPECT_EQ(mask.palette[200 * 4 + 1], 55);
    EXPECT_EQ(mask.palette[200 * 4 + 2], 100);
    EXPECT_EQ(mask.palette[200 * 4 + 3], 0);
    // An .rc8 picture is not full colour; an .rct one is.
    EXPECT_FALSE(loader().is_full_colour("mask.rc8"));
    EXPECT_TRUE(loader().is_full_colour("pic.rct"));
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(LoaderTest, ScrambledPicturesNeedTheKey) {
    std::string plain = make_rct(6, 4, pattern);
    // Takes the pixel data after the 20-byte header. The two bytes T and S are then added at its
    // end, which rct_key_matches looks for once the data is unscrambled.
    std::vector<uint8_t> block(plain.begin() + 20, plain.end());
    block.push_back('T');
    block.push_back('S');
    RctKeyTable table{};
    build_rct_key_table("the key", table);
    // Unscrambling is an XOR with the key table, so the same call scrambles the plain data.
    unscramble_rct(block, table); // XOR both ways
    // The TS00 tag marks a scrambled picture, and the length covers the two marker bytes as well.
    write("sec.rct", rct_header("TS00", 6, 4, int32_t(block.size())) + as_string(block));
    mount();

    // Without the key: a blank page of the right size and no report.
    const Page& blank = page(loader().load_new("sec.rct"));
    EXPECT_EQ(blank.width, 6);
    EXPECT_EQ(blank.height, 4);
    // Every byte, including each pixel's fourth byte, is zero.
    for (size_t i = 0; i < blank.byte_size(); ++i) ASSERT_EQ(blank.pixels()[i], 0);
    EXPECT_TRUE(platform.boxes.empty());

    // With the key set, the same file decodes to the pattern.
    loader().set_key("the key");
    const Page& pic = page(loader().load_new("sec.rct"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(colour_at(pic, x, y), pattern(x, y));
}

TEST_F(LoaderTest, DifferencePicturesFillFromTheirBase) {
    // Pure red (blue 0, green 0, red 255) shows the base; red 255 with green 1 stays.
    auto diff_colour = [](int x, int y) -> uint32_t {
        // Column 1 holds the marker and column 2 the near-marker; every other pixel is 0x10 + y.
        if (x == 1) return 0xFF0000;
        if (x == 2) return 0xFF0100;
        return 0x000010 + uint32_t(y);
    };
    write("base.rct", make_rct(4, 3, pattern));
    write("small.rct", make_rct(2, 2, pattern));
    // diff and diffsmall use base.rct and small.rct as their bases. orphan names a file that does
    // not exist, and loop names itself.
    write("diff.rct", make_difference_rct(4, 3, "base.rct", diff_colour));
    write("diffsmall.rct", make_difference_rct(4, 3, "small.rct", diff_colour));
    write("orphan.rct", make_difference_rct(4, 3, "nowhere.rct", diff_colour));
    write("loop.rct", make_difference_rct(4, 3, "loop.rct", diff_colour));
    mount();

    const Page& d = page(loader().load_new("diff.rct"));
    for (int y = 0; y < 3; ++y) {
        // Marker pixels took the base's colour, while the near-marker and plain pixels kept their
        // own.
        EXPECT_EQ(colour_at(d, 1, y), pattern(1, y));
        EXPECT_EQ(colour_at(d, 2, y), 0xFF0100u);
        EXPECT_EQ(colour_at(d, 0, y), 0x000010u + y);
    }
    // A base smaller than the picture fills only where it reaches.
    const Page& s = page(loader().load_new("diffsmall.rct"));
    EXPECT_EQ(colour_at(s, 1, 0), pattern(1, 0));
    EXPECT_EQ(colour_at(s, 1, 1), pattern(1, 1));
    // Row 2 lies beyond the 2x2 base, so the marker stays red there.
    EXPECT_EQ(colour_at(s, 1, 2), 0xFF0000u);
    EXPECT_TRUE(platform.boxes.empty());

    // A missing base leaves the markers as they are and raises one box naming the missing file.
    const Page& o = page(loader().load_new("orphan.rct"));
    EXPECT_EQ(colour_at(o, 1, 0), 0xFF0000u);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_NE(platform.boxes[0].find("nowhere.rct"), std::string::npos);

    // A picture that is its own base ends with a report instead of recursing for ever.
    platform.boxes.clear();
    PageId loop = loader().load_new("loop.rct");
    // A page with the picture's width is still returned.
    EXPECT_EQ(page(loop).width, 4);
    EXPECT_EQ(platform.boxes.size(), 1u);
}

TEST_F(LoaderTest, CacheServesRepeatsAndKeepsToItsBudget) {
    write("a.rct", make_rct(50, 40, pattern));
    write("b.rct", make_rct(50, 40, pattern));
    mount();
    PictureLoader& l = loader();
    PageId first = l.load_new("a.rct");
    PageId second = l.load_new("a.rct");
    EXPECT_NE(first, second); // load_new always gives a page of the caller's own
    // Two loads were made, and one of them was served from the cache.
    EXPECT_EQ(l.load_count(), 2u);
    EXPECT_EQ(l.hit_count(), 1u);
    // obtain hands out the cache's own page instead of a new one, and counts as another hit.
    PageId shared = l.obtain("a.rct");
    EXPECT_TRUE(page(shared).is_protected); // the cache's own page
    // Releasing the protected page with false leaves it in place.
    pages().release(shared, false);
    EXPECT_TRUE(pages().is_page(shared));
    EXPECT_EQ(l.hit_count(), 2u);
    // A 32-bit entry costs its pixel bytes plus kExtraCost32Bit, and 50 x 40 x 4 = 8000 here.
    EXPECT_EQ(l.cache().total_cost(), 50u * 40 * 4 + PictureCache::kExtraCost32Bit);

    // A picture larger than the whole budget leaves the cache at once.
    l.cache().set_capacity(1000);
    // A capacity below the 8000-byte entry's cost evicts that entry at once.
    EXPECT_EQ(l.cache().entry_count(), 0u);
    l.load_new("b.rct");
    l.load_new("b.rct");
    // Neither load of b was a hit, since b alone exceeds the budget.
    EXPECT_EQ(l.hit_count(), 2u);
    // Room for one: the least recently used goes.
    l.cache().set_capacity(50 * 40 * 4 + PictureCache::kExtraCost32Bit);
    l.load_new("a.rct");
    l.load_new("b.rct");
    // Loading b pushed out a, so only b remains and the next load of b is a hit.
    EXPECT_EQ(l.cache().entry_count(), 1u);
    l.load_new("b.rct");
    EXPECT_EQ(l.hit_count(), 3u);
    // Capacity 0 switches the cache off.
    l.cache().set_capacity(0);
    l.load_new("b.rct");
    // Once the cache is off, no load is a hit.
    EXPECT_EQ(l.hit_count(), 3u);
}

TEST(PictureCacheBudget, HalfTheAvailableMemoryWithinLimits) {
    constexpr uint64_t MiB = 1 << 20;
    // The budget is half of what is available, raised to at least 16 MiB and held to at most 256
    // MiB: 100 gives 50, 10 gives 5 and so 16, and 8000 gives 4000 and so 256.
    EXPECT_EQ(PictureCache::capacity_for(100 * MiB), 50 * MiB);
    EXPECT_EQ(PictureCache::capacity_for(10 * MiB), 16 * MiB);
    EXPECT_EQ(PictureCache::capacity_for(8000 * MiB), 256 * MiB);
    EXPECT_EQ(PictureCache::capacity_for(std::nullopt), 256 * MiB); // half of 1 GiB, held to 256 MiB
    // MemAvailable is read in kB and returned in bytes, so 2048 kB gives 2 MiB. A missing line or
    // a non-number gives nullopt.
    EXPECT_EQ(parse_meminfo_available("MemTotal: 100 kB\nMemAvailable:    2048 kB\n"), 2048u * 1024);
    EXPECT_EQ(parse_meminfo_available("MemTotal: 100 kB\n"), std::nullopt);
    EXPECT_EQ(parse_meminfo_available("MemAvailable: lots\n"), std::nullopt);
}

// Every damaged file gives a report and a page, never a crash or a read outside the data.
TEST_F(LoaderTest, DamagedFilesAreReportedAndStillGiveAPage) {
    std::string good = make_rct(8, 8, pattern);
    std::string rc8 = make_rc8(5, 5, [](int x, int y) { return uint8_t(x + y); });
    // The start of a BMP: BM, eight zero bytes for the size and reserved fields, a pixel offset of
    // 54 and a 40-byte info header.
    std::string bmp_head = std::string("BM") + std::string(8, '\0') + std::string("\x36\0\0\0", 4) +
                           std::string("\x28\0\0\0", 4);
    // Appends width and height little-endian, one plane, the bit count and 24 zero bytes to finish
    // the 40-byte header, then the case's pixel data.
    auto bmp = [&](int32_t w, int32_t h, uint16_t bits, const std::string& rest) {
        std::string s = bmp_head;
        for (int32_t v : {w, h})
            for (int i = 0; i < 4; ++i) s += char(uint32_t(v) >> (8 * i));
        s += char(1);
        s += char(0);
        s += char(bits);
        s += char(bits >> 8);
        s += std::string(24, '\0');
        return s + rest;
    };
    // Each case breaks a single rule. Data stops early, or sizes are zero, negative or overflow
    // when multiplied. Lengths claim more than is present, tags or bit counts are unknown, or
    // offsets point beyond the file.
    struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"empty.rct", ""},
        {"cut_header.rct", good.substr(0, 12)},
        {"cut_data.rct", good.substr(0, good.size() - 5)},
        {"zero_size.rct", rct_header("TC00", 0, 5, 3) + "abc"},
        {"negative.rct", rct_header("TC00", -4, 5, 3) + "abc"},
        {"overflow.rct", rct_header("TC00", 0x40000000, 0x40000000, 3) + "abc"},
        {"huge_claim.rct", rct_header("TC00", 16000, 16000, 3) + "abc"},
        {"negative_length.rct", rct_header("TC00", 2, 2, -1) + "abc"},
        {"back_ref.rct", rct_header("TC00", 4, 4, 4) + std::string("\x01\x02\x03\xA4", 4)},
        {"runs_out.rct", rct_header("TC00", 4, 4, 5) + std::string("\x01\x02\x03\x05\x01", 5)},
        {"wrong_tag.rct", rct_header("8_00", 2, 2, 1) + std::string(769, '\0')},
        {"unknown_tag.rct", rct_header("XX00", 2, 2, 1) + "a"},
        {"name_cut.rct", rct_header("TC01", 2, 2, 3) + std::string("\x40\x00", 2) + "ab"},
        {"short_palette.rc8", rc8.substr(0, 300)},
        {"rc8_runs_out.rc8", rc8.substr(0, rc8.size() - 3)},
        {"bmp_cut.bmp", bmp(4, 4, 24, std::string(10, '\x7F'))},
        {"bmp_zero.bmp", bmp(0, 4, 24, "")},
        {"bmp_huge.bmp", bmp(100000, 100000, 32, "")},
        {"bmp_min_height.bmp", bmp(4, INT32_MIN, 24, "")},
        {"bmp_bits.bmp", bmp(4, 4, 16, std::string(64, '\0'))},
        {"bmp_offset.bmp", [&] {
             std::string s = bmp(2, 2, 24, std::string(16, '\0'));
             s[10] = char(0xF0);
             s[13] = char(0x7F); // pixels far beyond the file's end
             return s;
         }()},
        {"not_png.png", "\x89PNG\r\n\x1A\n garbage"},
        {"not_jpeg.jpg", "\xFF\xD8\xFF garbage"},
        {"not_bmp.bmp", "BA"},
    };
    // All the files are written before the single mount.
    for (const Case& c : cases) write(c.file, c.bytes);
    mount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Boxes are cleared for each case, so every case must raise exactly one of its own.
        platform.boxes.clear();
        PageId id = loader().load_new(c.file);
        // Even a refused file yields a real page.
        EXPECT_TRUE(pages().is_page(id));
        EXPECT_EQ(platform.boxes.size(), 1u);
        int32_t w = 0, h = 0;
        loader().picture_size(c.file, w, h); // must not crash either
    }
}

TEST_F(LoaderTest, TopDownBmpSizeIsItsRealHeight) {
    // A 40-byte-header BMP, 3 pixels wide and stored top-down with height -2.
    std::string s = std::string("BM") + std::string(8, '\0') + std::string("\x36\0\0\0\x28\0\0\0", 8);
    for (int32_t v : {3, -2})
        for (int i = 0; i < 4; ++i) s += char(uint32_t(v) >> (8 * i));
    // One plane and 24 bits with the rest of the header zero, then two rows of 3 pixels, each 9
    // bytes padded to 12.
    s += std::string("\x01\0\x18\0", 4) + std::string(24, '\0') + std::string(2 * 12, '\x44');
    write("td.bmp", s);
    mount();
    int32_t w = 0, h = 0;
    ASSERT_TRUE(loader().picture_size("td.bmp", w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // The decoded page is also 2 rows high.
    EXPECT_EQ(page(loader().load_new("td.bmp")).height, 2);
}

} // namespace
} // namespace tavrin::test
