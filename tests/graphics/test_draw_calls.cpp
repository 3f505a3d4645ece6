// The grp_* system calls run from scripts on pages made by the graphics subsystem: clipping,
// formats, levels, alpha pages, overlapping copies on one page and the reports for bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/graphics.h"
#include "script/syscall_test_util.h"

namespace tavrin::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a fresh ScriptHarness; pages come from the engine's graphics subsystem, so the
// system calls find them by the ids passed as arguments.
class DrawCalls : public ::testing::Test {
protected:
    ScriptHarness h;

    Page& page(int32_t w, int32_t hgt, int32_t bpp = 32) { return *h.engine->graphics.create_page(w, hgt, bpp); }
    // Creates an 8-bit page of the same size and attaches it as the alpha page, marked as owned by
    // p.
    Page& page_with_alpha(int32_t w, int32_t hgt, int32_t bpp = 32) {
        Page& p = page(w, hgt, bpp);
        Page& a = page(w, hgt, 8);
        p.alpha = a.id;
        p.owns_alpha = true;
        return p;
    }
    Page& alpha(Page& p) { return *h.engine->graphics.find_page(p.alpha); }
    static int32_t id(const Page& p) { return static_cast<int32_t>(p.id); }

    // "@r = name(args)"; the result.
    int32_t call(std::string_view name, std::vector<Arg> args) {
        EXPECT_TRUE(run_call(h, name, args)) << name;
        return h.global_int("@r");
    }

    // A pixel is bytes_per_pixel wide: 4 bytes on 32-bit pages, 1 byte (a palette index) on 8-bit
    // ones.
    static uint8_t* px(Page& p, int x, int y) { return p.row(y) + x * p.bytes_per_pixel(); }
    static void set(Page& p, int x, int y, Bytes v) { std::memcpy(px(p, x, y), v.data(), v.size()); }
    static Bytes get(Page& p, int x, int y) {
        uint8_t* q = px(p, x, y);
        return Bytes(q, q + p.bytes_per_pixel());
    }
    static Bytes all(const Page& p) { return Bytes(p.pixels(), p.pixels() + p.byte_size()); }
    // Deterministic bytes from the byte index and seed, so pages differ between seeds without a
    // random generator and each run sees the same data.
    static void noise(Page& p, uint32_t seed) {
        for (size_t i = 0; i < p.byte_size(); ++i) p.pixels()[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    }

    // The boxes hold the converted text, so the expected UTF-8 message is passed through sj before
    // the search.
    bool reported(std::string_view utf8) {
        for (const auto& b : h.platform.boxes)
            if (b.find(sj(utf8)) != std::string::npos) return true;
        return false;
    }
};

// --- Pixels --------------------------------------------------------------------------------------

TEST_F(DrawCalls, PointGetAnswersColourValuesAndMinusOneOutside) {
    Page& p = page(4, 3);
    set(p, 1, 1, {1, 2, 3, 99});
    // The pixel bytes 1, 2, 3 come back with the third byte lowest: 3 + 2*256 + 1*65536; the
    // fourth byte 99 is not part of the answer.
    EXPECT_EQ(call("grp_point_get", {id(p), 1, 1}), 3 + 2 * 256 + 1 * 65536);
    // One point past each of the four edges; every one answers -1.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}}) EXPECT_EQ(call("grp_point_get", {id(p), x, y}), -1);

    Page& q = page(4, 3, 8);
    q.palette[4 * 7 + 0] = 10, q.palette[4 * 7 + 1] = 20, q.palette[4 * 7 + 2] = 30;
    *px(q, 2, 2) = 7;
    // Palette entry 7 holds 10, 20, 30, packed in the same order as a 32-bit pixel: 30 + 20*256 +
    // 10*65536.
    EXPECT_EQ(call("grp_point_get", {id(q), 2, 2}), 30 + 20 * 256 + 10 * 65536);
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(DrawCalls, PointSetKeepsTheFourthByteAndIgnoresPointsOutside) {
    Page& p = page(4, 3);
    set(p, 2, 1, {0, 0, 0, 77});
    // The top byte 0x7F is dropped and the other three are stored highest first, 0x11, 0x22, 0x33,
    // mirroring point_get; the fourth byte 77 stays.
    call("grp_point_set", {id(p), 2, 1, 0x7F112233});
    EXPECT_EQ(get(p, 2, 1), (Bytes{0x11, 0x22, 0x33, 77}));
    // Both later points are just outside the page (x 4 on a 4-wide page, and x -1), so no byte may
    // change.
    Bytes before = all(p);
    call("grp_point_set", {id(p), 4, 1, 0xFFFFFF});
    call("grp_point_set", {id(p), -1, 0, 0xFFFFFF});
    EXPECT_EQ(all(p), before);

    Page& q = page(3, 3, 8);
    // An 8-bit page keeps only the low byte of the colour: 0x1234 stores 0x34.
    call("grp_point_set", {id(q), 0, 2, 0x1234});
    EXPECT_EQ(get(q, 0, 2), Bytes{0x34});
}

// --- Fills ---------------------------------------------------------------------------------------

TEST_F(DrawCalls, BoxfillClipsAtTheTopLeftAndCopiesTheFirstRowDown) {
    Page& p = page(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) set(p, x, y, {9, 9, 9, static_cast<uint8_t>(x + 16 * y)});
    // The rectangle starts at -10,-10 and is 20 wide and high, so only x and y 0 to 9 lie on the
    // page; the rest of the page keeps its bytes.
    call("grp_boxfill", {id(p), -10, -10, 20, 20, 0x00332211});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Inside: the colour, and the fourth bytes of the rectangle's first row in every row.
            Bytes expect = x < 10 && y < 10 ? Bytes{0x33, 0x22, 0x11, static_cast<uint8_t>(x)}
                                            : Bytes{9, 9, 9, static_cast<uint8_t>(x + 16 * y)};
            // The first row's fourth bytes are x + 16*0 = x, and every filled row gets those same
            // fourth bytes.
            ASSERT_EQ(get(p, x, y), expect) << x << "," << y;
        }
    Page& q = page(5, 2, 8);
    // all() returns 16 bytes for a 5x2 page, so each row is 8 bytes wide; the fill covers x 1 to 4
    // of both rows, keeps 0xAB of 0x1AB and leaves the three padding bytes of each row at 0.
    call("grp_boxfill", {id(q), 1, 0, 100, 100, 0x1AB});
    EXPECT_EQ(all(q), (Bytes{0, 0xAB, 0xAB, 0xAB, 0xAB, 0, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB, 0, 0, 0}));
}

TEST_F(DrawCalls, ExtboxfillLevels) {
    Page& p = page(8, 8);
    noise(p, 1);
    Bytes before = all(p);
    // The colour gets weight 256 - level and the page level + 1, so at 255 the result is (c +
    // 256*p) >> 8, which is p for every byte.
    call("grp_extboxfill", {id(p), 0, 0, 8, 8, 0xFFFFFF, 255});
    EXPECT_EQ(all(p), before);  // level 255 keeps the page whatever the colour

    // At level 0 the weights are 256 and 1, so (c*256 + p) >> 8 is c for any p under 256: byte 0
    // becomes 0x30 and byte 2 becomes 0x10.
    call("grp_extboxfill", {id(p), 0, 0, 8, 8, 0x00302010, 0});
    Bytes px00 = get(p, 0, 0);
    EXPECT_EQ(px00[0], (0x30 * 256 + before[0]) >> 8);
    EXPECT_EQ(px00[2], (0x10 * 256 + before[2]) >> 8);
    EXPECT_EQ(px00[3], before[3]);  // the fourth byte stays

    Page& q = page(4, 1, 8);
    set(q, 0, 0, {100, 100, 100, 100});
    call("grp_extboxfill", {id(q), 0, 0, 4, 1, 200, 127});
    // Level 127 gives the colour weight 129 and the page weight 128: (200*129 + 128*100) >> 8 =
    // 38600 >> 8 = 150.
    EXPECT_EQ(get(q, 1, 0), Bytes{static_cast<uint8_t>((200 * 129 + 128 * 100) >> 8)});
}

TEST_F(DrawCalls, MultiplyAndReverseWorkOnFullColourPagesOnly) {
    Page& p = page(2, 1);
    set(p, 0, 0, {200, 100, 50, 7});
    // The expected bytes follow (pixel * (channel + 1)) >> 8: 200*256 >> 8 = 200, 100*128 >> 8 =
    // 50, 50*1 >> 8 = 0, and the fourth byte 7 stays.
    call("grp_mulboxfill", {id(p), 0, 0, 2, 1, 0x00FF7F00});  // red 0, green 127, blue 255
    EXPECT_EQ(get(p, 0, 0), (Bytes{200, 50, 0, 7}));
    call("grp_reverse", {id(p), 0, 0, 1, 1});
    // Each of the first three bytes becomes 255 minus itself (200 to 55, 50 to 205, 0 to 255); the
    // fourth byte stays 7.
    EXPECT_EQ(get(p, 0, 0), (Bytes{55, 205, 255, 7}));

    Page& q = page(2, 2, 8);
    noise(q, 3);
    Bytes before = all(q);
    call("grp_mulboxfill", {id(q), 0, 0, 2, 2, 0});
    EXPECT_TRUE(reported("grp_mulboxfill : 256色には対応していません。"));
    call("grp_reverse", {id(q), 0, 0, 2, 2});
    EXPECT_TRUE(reported("grp_reverse : 256色には対応していません。"));
    // Neither refused call touched the 8-bit page.
    EXPECT_EQ(all(q), before);
}

// --- Copies --------------------------------------------------------------------------------------

TEST_F(DrawCalls, CopyConvertsBetweenFormats) {
    Page& p32 = page(2, 1);
    set(p32, 0, 0, {1, 2, 3, 4});
    set(p32, 1, 0, {5, 6, 7, 8});
    Page& p8 = page(2, 1, 8);
    p8.palette[4 * 9 + 0] = 90, p8.palette[4 * 9 + 1] = 91, p8.palette[4 * 9 + 2] = 92;
    set(p8, 0, 0, {9, 9});

    Page& d32 = page(2, 1);
    set(d32, 0, 0, {0, 0, 0, 66});
    // 8 to 32 bits writes palette entry 9 (90, 91, 92) and keeps the destination's fourth byte 66.
    call("grp_copy", {id(p8), 0, 0, 1, 1, id(d32)});
    EXPECT_EQ(get(d32, 0, 0), (Bytes{90, 91, 92, 66}));  // palette colour, fourth byte kept
    // 32 to 32 bits copies all four bytes; the trailing 0, 0 is the destination position.
    call("grp_copy", {id(p32), 1, 0, 1, 1, id(d32), 0, 0});
    EXPECT_EQ(get(d32, 0, 0), (Bytes{5, 6, 7, 8}));      // all four bytes

    Page& d8 = page(2, 1, 8);
    call("grp_copy", {id(p32), 0, 0, 2, 1, id(d8)});
    // 32 to 8 bits keeps each pixel's third byte: 3 from the first pixel and 7 from the second.
    EXPECT_EQ(all(d8), (Bytes{3, 7, 0, 0}));             // the red bytes
    // With only the destination x given, the index 9 lands at x 1 in row 0, the source's y.
    call("grp_copy", {id(p8), 0, 0, 1, 1, id(d8), 1});
    EXPECT_EQ(all(d8), (Bytes{3, 9, 0, 0}));             // the index; dy defaults to y
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(DrawCalls, OverlappingCopiesOnOnePageDoNotSmear) {
    struct Case {
        int dx, dy;
    } cases[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {3, 2}, {-2, -3}};
    for (int bpp : {8, 32})
        for (const auto& c : cases) {
            Page& p = page(12, 10, bpp);
            noise(p, 7);
            Page& copy = page(12, 10, bpp);
            // The untouched duplicate holds the source rectangle as it was before the call, for
            // comparison afterwards.
            std::memcpy(copy.pixels(), p.pixels(), p.byte_size());
            call("grp_copy", {id(p), 2, 3, 6, 5, id(p), 2 + c.dx, 3 + c.dy});
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x)
                    ASSERT_EQ(get(p, 2 + c.dx + x, 3 + c.dy + y), get(copy, 2 + x, 3 + y))
                        << bpp << " bits, shift " << c.dx << "," << c.dy;
            // The same for the blended copy, which reads its rows through a buffer.
            std::memcpy(p.pixels(), copy.pixels(), p.byte_size());
            // Level 0 makes grp_extcopy a plain copy, so the same expectations hold.
            call("grp_extcopy", {id(p), 2, 3, 6, 5, id(p), 2 + c.dx, 3 + c.dy, 0});
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) ASSERT_EQ(get(p, 2 + c.dx + x, 3 + c.dy + y), get(copy, 2 + x, 3 + y));
        }
}

TEST_F(DrawCalls, CopyCarriesAlphaPagesWhenBothHaveThem) {
    Page& s = page_with_alpha(4, 4);
    noise(alpha(s), 5);
    Page& d = page_with_alpha(4, 4);
    // Clipped at the destination's left edge: the alpha rectangle moves with the pixels.
    call("grp_copy", {id(s), 0, 0, 4, 4, id(d), -1, 1});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) ASSERT_EQ(get(alpha(d), x, y + 1), get(alpha(s), x + 1, y));
    // Row 0 of the destination lies outside the moved rectangle and keeps its 0.
    EXPECT_EQ(get(alpha(d), 3, 0), Bytes{0});

    Page& plain = page(4, 4);
    Bytes before = all(alpha(s));
    call("grp_copy", {id(plain), 0, 0, 4, 4, id(s)});
    // The plain source has no alpha page, so the destination's alpha page keeps its bytes.
    EXPECT_EQ(all(alpha(s)), before);  // only one side has an alpha page
}

TEST_F(DrawCalls, SwapExchangesRectanglesOfTheSameDepth) {
    Page& a = page(3, 2);
    Page& b = page(3, 2);
    noise(a, 1), noise(b, 2);
    Bytes a0 = all(a), b0 = all(b);
    call("grp_swap", {id(a), 0, 0, 3, 2, id(b)});
    EXPECT_EQ(all(a), b0);
    EXPECT_EQ(all(b), a0);

    Page& e = page(3, 2, 8);
    // Mismatched depths are refused with a report naming the direction, and neither page changes:
    // a still holds what the first swap gave it.
    call("grp_swap", {id(a), 0, 0, 3, 2, id(e)});
    EXPECT_TRUE(reported("grp_swap : 32Bit->8Bitのコピーです"));
    call("grp_swap", {id(e), 0, 0, 3, 2, id(a)});
    EXPECT_TRUE(reported("grp_swap : 8Bit->32Bitのコピーです"));
    EXPECT_EQ(all(a), b0);
}

TEST_F(DrawCalls, ExtcopyWithoutAlphaBlendsWithTheLevel) {
    Page& s = page(5, 3);
    Page& d = page(5, 3);
    noise(s, 1), noise(d, 2);
    Bytes d0 = all(d);
    call("grp_extcopy", {id(s), 0, 0, 5, 3, id(d), 0, 0, 255});
    EXPECT_EQ(all(d), d0);
    call("grp_extcopy", {id(s), 0, 0, 5, 3, id(d), 0, 0, 100});
    // Level 100 gives the destination weight 101 and the source 156, checked over the first row's
    // 20 bytes (5 pixels of 4 bytes), fourth bytes included.
    for (size_t i = 0; i < 4 * 5; ++i) ASSERT_EQ(all(d)[i], (101 * d0[i] + 156 * all(s)[i]) >> 8);
    call("grp_extcopy", {id(s), 0, 0, 5, 3, id(d)});  // level 0 by default: a plain copy
    EXPECT_EQ(all(d), all(s));

    // Levels beyond the ends mean the ends.
    noise(d, 4);
    d0 = all(d);
    // A level of 1000 acts as 255 and leaves the page; -5 acts as 0 and copies.
    call("grp_extcopy", {id(s), 0, 0, 5, 3, id(d), 0, 0, 1000});
    EXPECT_EQ(all(d), d0);
    call("grp_extcopy", {id(s), 0, 0, 5, 3, id(d), 0, 0, -5});
    EXPECT_EQ(all(d), all(s));
}

TEST_F(DrawCalls, ExtcopyWithAlphaKeysAndMergesTheDestinationAlpha) {
    Page& s = page_with_alpha(2, 1);
    set(s, 0, 0, {200, 200, 200, 200});
    set(s, 1, 0, {200, 200, 200, 200});
    set(alpha(s), 0, 0, {128, 255});
    Page& d = page_with_alpha(2, 1);
    set(d, 0, 0, {10, 10, 10, 10});
    set(d, 1, 0, {10, 10, 10, 10});
    set(alpha(d), 0, 0, {100, 200});
    call("grp_extcopy", {id(s), 0, 0, 2, 1, id(d)});
    // Source alpha 128 gives the destination weight 129 and the source 128: (1290 + 25600) >> 8 =
    // 105, applied to all four bytes; alpha 255 keeps the destination pixel.
    uint8_t mixed = static_cast<uint8_t>((129 * 10 + 128 * 200) >> 8);
    EXPECT_EQ(get(d, 0, 0), (Bytes{mixed, mixed, mixed, mixed}));
    EXPECT_EQ(get(d, 1, 0), (Bytes{10, 10, 10, 10}));
    // The destination alpha is scaled by (source alpha + 1) / 256: (100*129) >> 8 = 50.
    EXPECT_EQ(get(alpha(d), 0, 0), Bytes{static_cast<uint8_t>((100 * 129) >> 8)});
    EXPECT_EQ(get(alpha(d), 1, 0), Bytes{200});  // (200 * 256) >> 8

    // Level 255 draws nothing and leaves the alpha page too.
    Bytes d0 = all(d), a0 = all(alpha(d));
    call("grp_extcopy", {id(s), 0, 0, 2, 1, id(d), 0, 0, 255});
    EXPECT_EQ(all(d), d0);
    EXPECT_EQ(all(alpha(d)), a0);
}

// An alpha page of another size (attached behind the size check) or one released since: the
// copy keeps to the bytes that exist.
TEST_F(DrawCalls, ExtcopyKeepsWithinAlphaPagesOfOtherSizesAndSkipsReleasedOnes) {
    Page& s = page(6, 6);
    noise(s, 3);
    // The source alpha page covers only 3x2, the destination one only 2x6; pixels outside the
    // source alpha get nothing, leaving the new page's zeros.
    Page& small_alpha = page(3, 2, 8);  // all 0: opaque
    s.alpha = small_alpha.id;
    Page& d = page(6, 6);
    Page& d_alpha = page(2, 6, 8);
    std::memset(d_alpha.pixels(), 200, d_alpha.byte_size());
    d.alpha = d_alpha.id;
    call("grp_extcopy", {id(s), 0, 0, 6, 6, id(d)});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            Bytes expect = x < 3 && y < 2 ? get(s, x, y) : Bytes{0, 0, 0, 0};
            ASSERT_EQ(get(d, x, y), expect) << x << "," << y;
        }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x) ASSERT_EQ(get(d_alpha, x, y), Bytes{static_cast<uint8_t>(y < 2 ? 0 : 200)});

    // Once the alpha page is gone the source counts as one without alpha: a blended copy.
    h.engine->graphics.pages.release(small_alpha.id, true);
    call("grp_extcopy", {id(s), 0, 0, 6, 6, id(d)});
    EXPECT_EQ(all(d), all(s));
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(DrawCalls, ExtcopyOfAPalettedPictureWithAlpha) {
    Page& s = page_with_alpha(3, 1, 8);
    s.palette[4 * 1 + 0] = 50, s.palette[4 * 1 + 1] = 60, s.palette[4 * 1 + 2] = 70;
    set(s, 0, 0, {1, 1, 1});
    set(alpha(s), 0, 0, {1, 254, 100});
    Page& d = page(3, 1);
    for (int x = 0; x < 3; ++x) set(d, x, 0, {200, 200, 200, 9});
    call("grp_extcopy", {id(s), 0, 0, 3, 1, id(d)});
    // Alpha 1 copies outright and 254 keeps outright; alpha 100 blends: (50*156 + 101*200) >> 8 =
    // 28000 >> 8 = 109, while the fourth byte keeps 9.
    EXPECT_EQ(get(d, 0, 0), (Bytes{50, 60, 70, 0}));      // 1 already copies, fourth byte 0
    EXPECT_EQ(get(d, 1, 0), (Bytes{200, 200, 200, 9}));   // 254 already keeps
    EXPECT_EQ(get(d, 2, 0)[0], (50 * 156 + 101 * 200) >> 8);
    EXPECT_EQ(get(d, 2, 0)[3], 9);
}

TEST_F(DrawCalls, ExtcopyRefusesEightBitDestinationsForFullColourOrAlphaSources) {
    Page& d8 = page(2, 2, 8);
    noise(d8, 1);
    Bytes before = all(d8);
    // Two refusals, a 32-bit source and an 8-bit source with alpha, make exactly two boxes and
    // leave the page as it was.
    call("grp_extcopy", {id(page(2, 2)), 0, 0, 2, 2, id(d8)});
    call("grp_extcopy", {id(page_with_alpha(2, 2, 8)), 0, 0, 2, 2, id(d8)});
    EXPECT_EQ(h.platform.boxes.size(), 2u);
    EXPECT_TRUE(reported("grp_extcopy : 転送先に8ビットは指定できません"));
    EXPECT_EQ(all(d8), before);

    Page& s8 = page(2, 2, 8);  // 8 -> 8 without alpha blends byte by byte
    noise(s8, 9);
    call("grp_extcopy", {id(s8), 0, 0, 2, 2, id(d8), 0, 0, 0});
    EXPECT_EQ(all(d8), all(s8));
}

TEST_F(DrawCalls, MaskCombinations) {
    Page& mask = page(4, 1, 8);
    Page& zero = page(4, 1, 8);
    Page& full = page(4, 1, 8);
    std::memset(full.pixels(), 255, full.byte_size());
    Bytes m = {0, 100, 200, 255};
    set(mask, 0, 0, m);
    // A source of 255 leaves the mask under grp_mulcopy and a source of 0 leaves it under
    // grp_revmulcopy; the opposite ends force every byte to 0 or to 255.
    call("grp_mulcopy", {id(full), 0, 0, 4, 1, id(mask)});
    EXPECT_EQ(all(mask), m);
    call("grp_revmulcopy", {id(zero), 0, 0, 4, 1, id(mask)});
    EXPECT_EQ(all(mask), m);
    call("grp_mulcopy", {id(zero), 0, 0, 4, 1, id(mask)});
    EXPECT_EQ(all(mask), Bytes(4, 0));
    call("grp_revmulcopy", {id(full), 0, 0, 4, 1, id(mask)});
    EXPECT_EQ(all(mask), Bytes(4, 255));

    // A 32-bit page on either side is refused with a report, and the mask keeps the 255s.
    call("grp_mulcopy", {id(page(4, 1)), 0, 0, 4, 1, id(mask)});
    EXPECT_TRUE(reported("grp_mulcopy : 転送元、転送先共にに8ビットしか指定できません"));
    call("grp_revmulcopy", {id(mask), 0, 0, 4, 1, id(page(4, 1))});
    EXPECT_TRUE(reported("grp_revmulcopy : 転送元、転送先共にに8ビットしか指定できません"));
    EXPECT_EQ(all(mask), Bytes(4, 255));
}

// --- Bad handles and empty rectangles --------------------------------------------------------------

TEST_F(DrawCalls, BadHandlesAreReportedByName) {
    Page& p = page(2, 2);
    // An id far above any page made in the test.
    const int32_t bad = id(p) + 1000;
    struct Case {
        const char* call;
        std::vector<Arg> args;
        const char* message;
    } cases[] = {
        {"grp_point_get", {bad, 0, 0}, "grp_point_get : ページが存在しません"},
        {"grp_point_set", {bad, 0, 0, 0}, "grp_point_set : ページが存在しません"},
        {"grp_boxfill", {bad, 0, 0, 1, 1, 0}, "grp_boxfill : ページが存在しません"},
        {"grp_extboxfill", {bad, 0, 0, 1, 1, 0, 0}, "grp_extboxfill : ページが存在しません"},
        {"grp_mulboxfill", {bad, 0, 0, 1, 1, 0}, "grp_mulboxfill : ページが存在しません"},
        {"grp_reverse", {bad, 0, 0, 1, 1}, "grp_reverse : ページが存在しません"},
    };
    for (const auto& c : cases) {
        h.platform.boxes.clear();
        // Each refused call leaves @r at 0.
        EXPECT_EQ(call(c.call, c.args), 0) << c.call;
        EXPECT_TRUE(reported(c.message)) << c.call;
    }
    // Copy-style calls are checked from both sides; the box count below shows a bad destination
    // gives its one report and no other.
    for (const char* name : {"grp_copy", "grp_swap", "grp_extcopy", "grp_mulcopy", "grp_revmulcopy"}) {
        h.platform.boxes.clear();
        call(name, {bad, 0, 0, 1, 1, id(p)});
        EXPECT_TRUE(reported(std::string(name) + " : 転送元ページが存在しません")) << name;
        h.platform.boxes.clear();
        call(name, {id(p), 0, 0, 1, 1, bad});
        EXPECT_TRUE(reported(std::string(name) + " : 転送先ページが存在しません")) << name;
        EXPECT_EQ(h.platform.boxes.size(), 1u);
    }
}

TEST_F(DrawCalls, RectanglesOutsideOrHugeAreCutNeverRejected) {
    Page& s = page(4, 4);
    Page& d = page(4, 4);
    noise(s, 1), noise(d, 2);
    Bytes d0 = all(d);
    // The largest and smallest int32 values, so positions plus sizes go beyond the int32 range;
    // every call must still clip to nothing rather than draw or report.
    const int32_t big = 0x7FFFFFFF, small = -0x7FFFFFFF - 1;
    for (const char* name : {"grp_copy", "grp_extcopy", "grp_swap"}) {
        call(name, {id(s), big, big, big, big, id(d)});
        call(name, {id(s), small, small, big, big, id(d), big, big});
        // Zero width, and a destination x equal to the page width: both cover no pixels.
        call(name, {id(s), 0, 0, 0, 5, id(d)});
        call(name, {id(s), 0, 0, 4, 4, id(d), 4, 0});
    }
    EXPECT_EQ(all(d), d0);
    // Fills with extreme rectangles must not report either.
    call("grp_boxfill", {id(d), small, small, big, big, 0});
    call("grp_extboxfill", {id(d), big, 0, 10, 10, 0, 0});
    EXPECT_TRUE(h.platform.boxes.empty());
}

} // namespace
} // namespace tavrin::test
