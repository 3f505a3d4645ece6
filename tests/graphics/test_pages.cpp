// Pages: layout and stride rules, the page list's ids, and the clipping rules shared by drawing.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/page.h"

namespace tavrin {
namespace {

// Checks the page layer under the system calls: how page_stride and PageList::create size and
// align rows for 8, 24 and 32 bits, which sizes are refused, how the list hands out, checks and
// retires ids, how protection, owned alpha pages and the 24-to-32-bit conversion act on release,
// and how clip_rect and clip_copy trim rectangles for drawing. Each PageList is local to its test,
// so page counts start at zero.
TEST(PageLayout, StrideFollowsBitDepth) {
    struct Case {
        int32_t width, bpp, stride;
    } cases[] = {
        {3, 8, 4}, {4, 8, 4}, {5, 8, 8}, {1, 8, 4},      //
        {3, 24, 12}, {1, 24, 4}, {2, 24, 8}, {4, 24, 12}, //
        {3, 32, 12}, {1, 32, 4}, {0, 32, 0},
    };
    PageList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.bpp);
        // Rows round up to a multiple of 4 bytes: 5 pixels at 8 bits take 5 bytes, padded to 8; 3
        // pixels at 24 bits take 9, padded to 12.
        EXPECT_EQ(page_stride(c.width, c.bpp), c.stride);
        // A page made with the same width and depth must carry that stride and a pixel start
        // aligned to kPageAlignment.
        Page* p = list.create(c.width, 2, c.bpp);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->stride, c.stride);
        EXPECT_EQ(p->bits_per_pixel, c.bpp);
        EXPECT_EQ(p->is_8bit, c.bpp == 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p->pixels()) % kPageAlignment, 0u);
    }
    // -1 marks a negative width, a row size that overflows, or an unsupported depth such as 16.
    EXPECT_EQ(page_stride(-1, 32), -1);
    EXPECT_EQ(page_stride(INT32_MAX, 32), -1);
    EXPECT_EQ(page_stride(10, 16), -1);
}

TEST(PageLayout, NewPagesAreZeroedAndEightBitOnesGrey) {
    PageList list;
    Page* p = list.create_8bit(5, 5);
    ASSERT_NE(p, nullptr);
    // Palette entry 200 holds 200 in its first three bytes and 0 in the fourth.
    EXPECT_EQ(p->palette[200 * 4 + 0], 200);
    EXPECT_EQ(p->palette[200 * 4 + 1], 200);
    EXPECT_EQ(p->palette[200 * 4 + 2], 200);
    EXPECT_EQ(p->palette[200 * 4 + 3], 0);
    for (size_t i = 0; i < p->byte_size(); ++i) ASSERT_EQ(p->pixels()[i], 0);

    Page* q = list.create(7, -3, 32);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->height, 3); // the absolute value of the height asked for
    for (size_t i = 0; i < q->byte_size(); ++i) ASSERT_EQ(q->pixels()[i], 0);
}

TEST(PageLayout, RefusesSizesThatCannotExist) {
    PageList list;
    EXPECT_EQ(list.create(-1, 5, 32), nullptr);
    EXPECT_EQ(list.create(5, INT32_MIN, 32), nullptr);
    EXPECT_EQ(list.create(1 << 20, 1 << 20, 32), nullptr); // product far beyond the limit
    // Even at one byte per pixel, a width of INT32_MAX is refused.
    EXPECT_EQ(list.create(INT32_MAX, 1, 8), nullptr);
    // Refused sizes leave nothing in the list.
    EXPECT_EQ(list.count(), 0u);
    // A zero-sized page still has a valid pixel pointer.
    Page* empty = list.create(0, 0, 32);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->pixels(), nullptr);
}

TEST(PageList, IdsAreNonZeroCheckedAndNotReusedAtOnce) {
    PageList list;
    Page* a = list.create(2, 2, 32);
    PageId id_a = a->id;
    EXPECT_NE(id_a, kNoPage);
    EXPECT_TRUE(list.is_page(id_a));
    EXPECT_FALSE(list.is_page(kNoPage));
    // An id never handed out is rejected as well as kNoPage.
    EXPECT_FALSE(list.is_page(id_a + 1000));

    EXPECT_TRUE(list.release(id_a));
    EXPECT_FALSE(list.is_page(id_a));
    EXPECT_EQ(list.find(id_a), nullptr);
    EXPECT_FALSE(list.release(id_a)); // a released id is recognised as invalid

    // Over 100 create and release rounds, no new page takes the released id.
    for (int i = 0; i < 100; ++i) {
        Page* p = list.create(1, 1, 8);
        ASSERT_NE(p->id, id_a);
        list.release(p->id);
    }
}

TEST(PageList, ProtectedPagesSurviveAllButForcedRelease) {
    PageList list;
    PageId shielded = list.create(4, 4, 32, true)->id;
    PageId plain1 = list.create(4, 4, 32)->id;
    PageId plain2 = list.create_8bit(4, 4)->id;

    // A page created with the protected flag refuses a plain release.
    EXPECT_FALSE(list.release(shielded));
    EXPECT_TRUE(list.is_page(shielded));

    list.release_all_unprotected();
    EXPECT_TRUE(list.is_page(shielded));
    EXPECT_FALSE(list.is_page(plain1));
    EXPECT_FALSE(list.is_page(plain2));

    // Passing true forces the release; release_every_page takes protected pages too and empties
    // the list.
    EXPECT_TRUE(list.release(shielded, true));
    list.create(1, 1, 32, true);
    list.release_every_page();
    EXPECT_EQ(list.count(), 0u);
}

TEST(PageList, OwnedAlphaGoesWithItsPageBorrowedAlphaStays) {
    PageList list;
    Page* owner = list.create(3, 3, 32);
    Page* owned = list.create_8bit(3, 3);
    owner->alpha = owned->id;
    owner->owns_alpha = true;
    PageId owner_id = owner->id, owned_id = owned->id;
    // With owns_alpha set, the alpha page goes with its owner.
    list.release_with_owned_alpha(owner_id);
    EXPECT_FALSE(list.is_page(owner_id));
    EXPECT_FALSE(list.is_page(owned_id));

    Page* borrower = list.create(3, 3, 32);
    Page* lent = list.create_8bit(3, 3);
    borrower->alpha = lent->id;
    PageId lent_id = lent->id;
    // Without owns_alpha the lent page survives.
    list.release_with_owned_alpha(borrower->id);
    EXPECT_TRUE(list.is_page(lent_id));

    // A protected owner keeps itself but its owned alpha page goes.
    Page* shielded = list.create(3, 3, 32, true);
    Page* its_alpha = list.create_8bit(3, 3);
    shielded->alpha = its_alpha->id;
    shielded->owns_alpha = true;
    PageId alpha_id = its_alpha->id;
    list.release_with_owned_alpha(shielded->id);
    EXPECT_TRUE(list.is_page(shielded->id));
    EXPECT_FALSE(list.is_page(alpha_id));
    // The link is cleared as well, so the protected page keeps no dead id.
    EXPECT_EQ(shielded->alpha, kNoPage);
}

TEST(PageList, To32BitCopiesColoursAndReleasesTheSource) {
    PageList list;
    Page* p24 = list.create(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) p24->row(y)[x] = static_cast<uint8_t>(y * 16 + x + 1);
    PageId id24 = p24->id;
    // The converted page takes the source's place, and the source id is released.
    Page* p32 = list.to_32bit(id24);
    ASSERT_NE(p32, nullptr);
    EXPECT_FALSE(list.is_page(id24));
    EXPECT_EQ(p32->bits_per_pixel, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* px = p32->row(y) + x * 4;
            // For pixel (1, 1) the three bytes are 20, 21 and 22, with byte 3 zero.
            EXPECT_EQ(px[0], y * 16 + x * 3 + 1);
            EXPECT_EQ(px[1], y * 16 + x * 3 + 2);
            EXPECT_EQ(px[2], y * 16 + x * 3 + 3);
            EXPECT_EQ(px[3], 0);
        }
    // A page that is already 32-bit gives nullptr.
    EXPECT_EQ(list.to_32bit(p32->id), nullptr); // only 24-bit pages convert
}

TEST(Clipping, RectangleAgainstPage) {
    struct Case {
        Rect in;
        bool kept;
        Rect out;
    } cases[] = {
        {{0, 0, 10, 10}, true, {0, 0, 10, 10}},
        {{-3, 2, 5, 4}, true, {0, 2, 2, 4}},     // a negative x shortens w
        {{2, -5, 3, 7}, true, {2, 0, 3, 2}},     // likewise y and h
        {{8, 7, 10, 10}, true, {8, 7, 2, 3}},    // cut at the right and bottom edges
        {{-3, 0, 3, 5}, false, {}},              // nothing left
        {{10, 0, 5, 5}, false, {}},              // starts at the right edge
        {{0, 0, 0, 5}, false, {}},
        {{0, 0, -4, 5}, false, {}},
        {{-5, -5, 30, 30}, true, {0, 0, 10, 10}},
        {{INT32_MAX, 0, INT32_MAX, 1}, false, {}}, // no overflow on x + w
        {{INT32_MIN, 0, INT32_MAX, 1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h);
        Rect r = c.in;
        // clip_rect trims r in place to the 10 x 10 page and returns false when nothing is left;
        // for x -3 and w 5 the 3 columns left of 0 go, leaving x 0 and w 2.
        EXPECT_EQ(clip_rect(10, 10, r), c.kept);
        if (c.kept) {
            EXPECT_EQ(r, c.out);
        }
    }
}

TEST(Clipping, CopyMovesBothSidesTogether) {
    struct Case {
        Rect src;
        int32_t dx, dy;
        bool kept;
        Rect out_src;
        int32_t out_dx, out_dy;
    } cases[] = {
        // source 8 x 6, destination 10 x 4
        {{0, 0, 8, 6}, 0, 0, true, {0, 0, 8, 4}, 0, 0},
        {{-2, -1, 5, 3}, 3, 1, true, {0, 0, 3, 2}, 5, 2},  // cut on the source moves the point
        {{1, 1, 4, 4}, -3, -2, true, {4, 3, 1, 2}, 0, 0},  // cut on the destination moves the source
        {{6, 0, 5, 2}, 7, 0, true, {6, 0, 2, 2}, 7, 0},    // source right edge
        {{0, 0, 8, 2}, 5, 3, true, {0, 0, 5, 1}, 5, 3},    // destination right and bottom edges
        {{0, 0, 3, 3}, 10, 0, false, {}, 0, 0},
        {{8, 0, 3, 3}, 0, 0, false, {}, 0, 0},
        {{-10, 0, 5, 5}, 0, 0, false, {}, 0, 0},
        {{0, 0, 3, 3}, -3, 0, false, {}, 0, 0},
        {{0, 0, INT32_MAX, INT32_MAX}, INT32_MIN, 0, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src.x << "," << c.src.y << "," << c.src.w << "," << c.src.h << " -> "
                                        << c.dx << "," << c.dy);
        Rect src = c.src;
        int32_t dx = c.dx, dy = c.dy;
        // clip_copy clips the source to its 8 x 6 page and the point to the 10 x 4 page, shifting
        // the other side by the same amount: source (-2, -1, 5, 3) to (3, 1) loses 2 columns and 1
        // row, so the point moves to (5, 2) and 3 x 2 remain.
        EXPECT_EQ(clip_copy(8, 6, src, 10, 4, dx, dy), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(src, c.out_src);
        EXPECT_EQ(dx, c.out_dx);
        EXPECT_EQ(dy, c.out_dy);
    }
}

} // namespace
} // namespace tavrin
