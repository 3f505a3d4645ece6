// Composition: the redraw grid's geometry, what is composed after a small change (and that it
// equals a full redraw), marking through intermediate pages, the update lock, hidden sprites.
#include <gtest/gtest.h>

#include <cstring>

#include "sprite/sprite_test_util.h"

namespace tavrin::test {
namespace {

// A copy of the screen page's pixels.
std::vector<uint8_t> screen_bytes(SpriteFixture& f) {
    // Copies the full byte_size() of the screen page, so two snapshots compare equal only when
    // every byte of the page matches, not just the colour bytes that pixel() reads.
    const Page* s = f.e.graphics.find_page(f.sprites.screen());
    return std::vector<uint8_t>(s->pixels(), s->pixels() + s->byte_size());
}

TEST(Composition, GridCellsCoverEveryPageSize) {
    SpriteFixture f; // 640 x 480 by default
    // A 640 x 480 screen gets 40 x 54 cells: 640 / 40 = 16 columns, and 480 / 54 needs 9 rows
    // because 8 rows of 54 reach only 432.
    EXPECT_EQ(f.sprites.cell_width(), 40);
    EXPECT_EQ(f.sprites.cell_height(), 54);
    const RedrawGrid* screen = f.sprites.grid_of(f.sprites.screen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->columns, 16);
    EXPECT_EQ(screen->rows, 9);

    // The wide page's grid is looked up after a sprite is made with it as destination (the sixth
    // argument); it keeps the screen's cell size, so 1280 / 40 = 32 columns and still 9 rows.
    PageId wide = f.solid(1280, 480, 0);
    f.call("sprite_create", {int32_t(f.solid(4, 4, 0)), 0, 0, 4, 4, int32_t(wide)});
    const RedrawGrid* grid = f.sprites.grid_of(wide);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns, 32);
    EXPECT_EQ(grid->rows, 9);
}

TEST(Composition, AOnePixelMoveRecomposesOnlyTheCellsItTouchesAndEqualsAFullRedraw) {
    SpriteFixture f;
    // A full-screen background under the small sprite means every uncovered pixel has a known
    // colour to check against.
    int32_t bg = f.call("sprite_create", {int32_t(f.solid(640, 480, 0x203040))});
    f.call("sprite_move", {bg, 0, 0});
    PageId chara = f.solid(20, 20, 0xFF8000);
    int32_t small = f.call("sprite_create", {int32_t(chara)});
    f.call("sprite_move", {small, 50, 60}); // inside cell (1, 1) of 40 x 54 cells
    uint32_t now = f.e.script.clock.now();
    f.frame(now);
    // Clearing the counters after the first frame leaves only the one-pixel move's work in them.
    f.sprites.stats = {};
    f.call("sprite_move", {small, 51, 60});
    f.frame(now + 20);
    // Old rectangle x 50..69 and new 51..70 lie in columns 1; rows 60..79 in row 1.
    EXPECT_EQ(f.sprites.stats.cells_composed, 1);
    // Two pieces in that single cell, one for each sprite overlapping it: the background and the
    // small sprite.
    EXPECT_EQ(f.sprites.stats.pieces_drawn, 2);
    std::vector<uint8_t> incremental = screen_bytes(f);

    // Marking the whole screen composes every cell; the counters were not reset, so they read the
    // earlier 1 plus 16 * 9 = 144, and the bytes must match the incremental result exactly.
    f.sprites.mark_dirty(f.sprites.screen(), 0, 0, 640, 480);
    f.frame(now + 40);
    EXPECT_EQ(f.sprites.stats.cells_composed, 1 + 16 * 9);
    EXPECT_EQ(incremental, screen_bytes(f));
    // x 50 is now uncovered background, since the sprite starts at 51; x 70 is its new last
    // column, 51 + 19.
    EXPECT_EQ(f.pixel(50, 65), 0x203040u);
    EXPECT_EQ(f.pixel(70, 65), 0xFF8000u);
}

TEST(Composition, DrawingIntoAPageRedrawsItThroughIntermediatePagesInOneFrame) {
    SpriteFixture f;
    PageId picture = f.solid(10, 10, 0x0000FF);
    PageId middle = f.solid(100, 100, 0);
    int32_t inner = f.call("sprite_create", {int32_t(picture), 0, 0, 10, 10, int32_t(middle)});
    // The picture sits at (5, 5) in middle and middle at (200, 100) on screen, so the picture's
    // pixel (2, 2) lands on screen pixel (207, 107).
    f.call("sprite_move", {inner, 5, 5});
    int32_t outer = f.call("sprite_create", {int32_t(middle)});
    f.call("sprite_move", {outer, 200, 100});
    f.frame(f.e.script.clock.now());
    EXPECT_EQ(f.pixel(207, 107), 0x0000FFu);

    // The fill marks the picture; the change must pass to middle through the inner sprite and from
    // middle to the screen through the outer one, both in the next frame.
    f.call("grp_boxfill", {int32_t(picture), 0, 0, 10, 10, 0x00FF00});
    f.frame(f.e.script.clock.now() + 20);
    EXPECT_EQ(f.pixel(207, 107), 0x00FF00u) << "both pages in the same frame";
}

TEST(Composition, MarksMadeUnderTheUpdateLockAreLost) {
    SpriteFixture f;
    PageId picture = f.solid(10, 10, 0x0000FF);
    int32_t id = f.call("sprite_create", {int32_t(picture)});
    f.call("sprite_move", {id, 0, 0});
    f.frame(f.e.script.clock.now());
    // While locked, the fill's marks are dropped rather than kept, so unlocking alone shows
    // nothing and only the explicit invalidate_rect of the picture brings the green in.
    f.call("screen_update_lock", {});
    f.call("grp_boxfill", {int32_t(picture), 0, 0, 10, 10, 0x00FF00});
    f.frame(f.e.script.clock.now() + 20);
    EXPECT_EQ(f.pixel(1, 1), 0x0000FFu) << "nothing changes while locked";
    f.call("screen_update_unlock", {});
    f.frame(f.e.script.clock.now() + 40);
    EXPECT_EQ(f.pixel(1, 1), 0x0000FFu) << "the marks made meanwhile are gone";
    f.call("invalidate_rect", {int32_t(picture)});
    f.frame(f.e.script.clock.now() + 60);
    EXPECT_EQ(f.pixel(1, 1), 0x00FF00u);
}

TEST(Composition, HiddenAndInvisibleSpritesAreSkippedInEveryCell) {
    SpriteFixture f;
    int32_t a = f.call("sprite_create", {int32_t(f.solid(640, 480, 0x112233))});
    int32_t b = f.call("sprite_create", {int32_t(f.solid(640, 480, 0x445566))});
    f.call("sprite_move", {a, 0, 0});
    f.call("sprite_move", {b, 0, 0});
    // b is newer and so lies above a; pushing hides it, and the full redraw shows a.
    f.call("sprite_push", {b});
    f.call("invalidate_rect", {int32_t(f.sprites.screen())});
    f.frame(f.e.script.clock.now());
    EXPECT_EQ(f.pixel(600, 400), 0x112233u);
    f.call("sprite_pop", {b});
    // After the pop b is visible again, but level 255 makes it fully transparent, so a must still
    // show through.
    f.call("sprite_alfa_set", {b, 255});
    f.frame(f.e.script.clock.now() + 20);
    EXPECT_EQ(f.pixel(600, 400), 0x112233u);
}

TEST(Composition, SetFrontbufferMakesANewScreenOfItsOwnSize) {
    SpriteFixture f;
    int32_t old_screen = int32_t(f.sprites.screen());
    int32_t id = f.call("sprite_create", {int32_t(f.solid(10, 10, 0xABCDEF))});
    // x 700 lies beyond the 640-wide screen; only the 800-wide screen shows it.
    f.call("sprite_move", {id, 700, 10});
    PageId bigger = f.solid(800, 600, 0);
    int resized_w = 0;
    f.e.screen_resized = [&](int32_t w, int32_t) { resized_w = w; };
    // The old screen page is released, cells widen to 50 (against 40 at 640), the resize callback
    // gets 800, and sprites that drew into the old screen draw into the new one.
    f.call("set_frontbuffer", {int32_t(bigger)});
    EXPECT_EQ(f.sprites.screen(), bigger);
    EXPECT_FALSE(f.e.graphics.pages.is_page(PageId(old_screen)));
    EXPECT_EQ(f.sprites.cell_width(), 50);
    EXPECT_EQ(resized_w, 800);
    EXPECT_EQ(f.sprite(id).destination, bigger);
    f.frame(f.e.script.clock.now());
    EXPECT_EQ(f.pixel(705, 15), 0xABCDEFu);
    // 999 is not a page, so the call only reports.
    f.call("set_frontbuffer", {999});
    EXPECT_TRUE(f.reported("set_frontbuffer : ページが存在しません"));
}

TEST(Composition, AbsurdPositionsAndRectanglesDrawNothingAndNeverCrash) {
    SpriteFixture f;
    PageId page = f.solid(10, 10, 0xFFFFFF);
    int32_t id = f.call("sprite_create", {int32_t(page)});
    // The extremes include both int32 limits, so every position plus the sprite's size, and every
    // rectangle edge, is pushed past what int32 holds; the loop expects only that nothing crashes.
    const int32_t extremes[] = {INT32_MIN, -1000000, -9, 635, 1 << 30, INT32_MAX};
    for (int32_t x : extremes)
        for (int32_t y : extremes) {
            f.call("sprite_move", {id, x, y});
            f.call("sprite_clip", {id, x, y, 5, 5});
            // x + INT32_MAX exceeds int32 for any x above zero.
            f.call("invalidate_rect", {int32_t(f.sprites.screen()), x, y, INT32_MAX, INT32_MAX});
            f.frame(f.e.script.clock.now());
        }
    f.call("sprite_clip", {id, 0, 0, 10, 10});
    // At (635, 475) the 10 x 10 sprite overhangs the screen by 5 pixels each way; (639, 479) is
    // its pixel (4, 4).
    f.call("sprite_move", {id, 635, 475});
    f.frame(f.e.script.clock.now() + 20);
    EXPECT_EQ(f.pixel(639, 479), 0xFFFFFFu) << "clipped at the screen's edge";
}

} // namespace
} // namespace tavrin::test
