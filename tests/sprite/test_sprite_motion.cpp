// The timed programs against the frame clock: moves with their easing, frame animation and
// transparency programs, their waits and their limits.
#include <gtest/gtest.h>

#include <cmath>

#include "sprite/sprite_motion.h"
#include "sprite/sprite_test_util.h"

namespace tavrin::test {
namespace {

// A move with no time is a jump: the getters report the new place at once and sprite_is_move gives
// 0, while the drawn x keeps kUnplaced until a frame runs.
TEST(SpriteMotion, AJumpIsSeenAtOnceAndDrawnFromTheNextFrame) {
    SpriteFixture f;
    int32_t id = f.call("sprite_create", {int32_t(f.solid(10, 10, 0x00FF00))});
    f.call("sprite_move", {id, 30, 40});
    EXPECT_EQ(f.call("sprite_get_pos_x", {id}), 30);
    EXPECT_EQ(f.call("sprite_get_pos_y", {id}), 40);
    EXPECT_EQ(f.call("sprite_is_move", {id}), 0);
    EXPECT_EQ(f.sprite(id).x, kUnplaced) << "drawn at the next frame";
    f.frame(f.e.script.clock.now());
    EXPECT_EQ(f.sprite(id).x, 30);
    // The sprite covers x 30..39 and y 40..49, so (35, 45) lies inside and column 29, one left of
    // it, stays black.
    EXPECT_EQ(f.pixel(35, 45), 0x00FF00u);
    EXPECT_EQ(f.pixel(29, 45), 0u);
}

TEST(SpriteMotion, EasingFlagsShapeEachAxis) {
    struct Case {
        const char* what;
        int32_t flags;
        // Fraction of the distance covered at half the duration; for the eased cases 1 - sin(pi/4)
        // is about 0.293 and sin(pi/4) about 0.707.
        double x_fraction, y_fraction; // of the distance at half time
    };
    const Case cases[] = {
        {"linear", 0, 0.5, 0.5},
        {"ease-in x", 0x40000000, 1 - std::sin(3.1415926535 / 4), 0.5},
        {"ease-out x", 0x20000000, std::sin(3.1415926535 / 4), 0.5},
        {"ease-in y", 0x10000000, 0.5, 1 - std::sin(3.1415926535 / 4)},
        {"ease-out y", 0x08000000, 0.5, std::sin(3.1415926535 / 4)},
        {"both on x: ease-in wins", 0x60000000, 1 - std::sin(3.1415926535 / 4), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteFixture f;
        Sprite& s = f.sprite(f.call("sprite_create", {int32_t(f.solid(4, 4, 0))}));
        // A new sprite is still kUnplaced, so the position is set by hand to give the move a start
        // of (0, 0).
        s.x = s.y = 0;
        start_move(f.sprites, s, 1000, 2000, 1000 | c.flags, 5000);
        EXPECT_EQ(s.move.duration, 1000);
        // 5500 is half of the 1000 ms started at 5000; for ease-in x, 1000 * 0.2929 truncates to
        // 292, and the other axis stays linear at 1000.
        f.sprites.advance(s, 5500);
        EXPECT_EQ(s.x, static_cast<int32_t>(1000 * c.x_fraction));
        EXPECT_EQ(s.y, static_cast<int32_t>(2000 * c.y_fraction));
        EXPECT_EQ(s.move.state, 1);
        // 7000 is past the end at 6000: both axes land exactly on the target, and the state goes
        // from 1 while running to 2.
        f.sprites.advance(s, 7000);
        EXPECT_EQ(s.x, 1000);
        EXPECT_EQ(s.y, 2000);
        EXPECT_EQ(s.move.state, 2);
    }
}

// The first call is a jump to (100, 100) that has not been drawn yet; the second move must start
// from that target. At 60 it is half of the 100 ms from 10, so x = 100 + 200 / 2 = 200.
TEST(SpriteMotion, AMoveStartsFromAPendingJumpsTarget) {
    SpriteFixture f;
    Sprite& s = f.sprite(f.call("sprite_create", {int32_t(f.solid(4, 4, 0))}));
    start_move(f.sprites, s, 100, 100, 0, 10);
    start_move(f.sprites, s, 300, 100, 100, 10);
    f.sprites.advance(s, 60);
    EXPECT_EQ(s.x, 200);
}

// Frame numbers pick sprite-sized cells of the page, row by row.
TEST(SpriteMotion, FrameAnimationStepsHoldsAndLoops) {
    SpriteFixture f;
    // With 10 x 10 cells, a 30-wide sheet holds three frames a row, so frame n sits at column n %
    // 3 and row n / 3: frame 4 is at (10, 10).
    PageId sheet = f.solid(30, 20, 0); // three frames across, two rows
    int32_t id = f.call("sprite_create", {int32_t(sheet), 0, 0, 10, 10});
    Sprite& s = f.sprite(id);
    uint32_t t0 = f.e.script.clock.now();
    // The arguments are (frame, ms) pairs; the odd trailing 4 is a frame held once the pairs have
    // run.
    f.call("sprite_animate_define", {id, 0, 100, 1, 100, 4});
    f.sprites.advance(s, t0);
    EXPECT_EQ(s.source_x, 0);
    // 150 ms falls in the second 100 ms step, so frame 1 is shown at source x 10.
    f.sprites.advance(s, t0 + 150);
    EXPECT_EQ(s.source_x, 10);
    f.sprites.advance(s, t0 + 200);
    EXPECT_EQ(s.source_x, 10) << "frame 4 is the second row's second cell";
    EXPECT_EQ(s.source_y, 10);
    EXPECT_EQ(s.animation.state, 0) << "a held last frame stops the program";

    // Without a trailing value the two 100 ms steps loop; 250 ms is 50 ms into the second cycle,
    // so frame 0 again.
    f.call("sprite_animate_define", {id, 0, 100, 1, 100});
    uint32_t t1 = f.e.script.clock.now();
    f.sprites.advance(s, t1 + 250);
    EXPECT_EQ(s.source_x, 0);
    EXPECT_EQ(s.animation.state, 2) << "wrapped";
}

TEST(SpriteMotion, AStallAdvancesSeveralStepsAndCarriesTheRest) {
    SpriteFixture f;
    int32_t id = f.call("sprite_create", {int32_t(f.solid(50, 10, 0)), 0, 0, 10, 10});
    Sprite& s = f.sprite(id);
    uint32_t t0 = f.e.script.clock.now();
    // Five 100 ms steps showing frames 0..4 across a 50-wide sheet, with no held frame.
    f.call("sprite_animate_define", {id, 0, 100, 1, 100, 2, 100, 3, 100, 4, 100});
    f.sprites.advance(s, t0);
    // One call 350 ms later passes three whole steps, leaving index 3 and frame 3 at x 30.
    // step_start moves by whole steps only, so the remaining 50 ms counts toward the fourth step.
    f.sprites.advance(s, t0 + 350);
    EXPECT_EQ(s.animation.index, 3);
    EXPECT_EQ(s.source_x, 30);
    EXPECT_EQ(s.animation.step_start, t0 + 300) << "50 ms into the fourth step";
}

TEST(SpriteMotion, SyncedProgramsShareTheirPhase) {
    SpriteFixture f;
    PageId sheet = f.solid(20, 10, 0);
    int32_t a = f.call("sprite_create", {int32_t(sheet), 0, 0, 10, 10});
    // Frame 0 for 70 ms, then frame 1 for 80 ms: a 150 ms cycle.
    f.call("sprite_animate_define_sync", {a, 0, 70, 1, 80});
    // b's program is defined 37 ms after a's, which would put unsynced programs out of phase.
    f.e.script.clock.sleep(37);
    f.e.script.clock.fix();
    int32_t b = f.call("sprite_create", {int32_t(sheet), 0, 0, 10, 10});
    f.call("sprite_animate_define_sync", {b, 0, 70, 1, 80});
    // The 13 ms stride does not divide 70, 80 or 150, so the samples land at many points of the
    // cycle.
    for (uint32_t t = f.e.script.clock.now(); t < f.e.script.clock.now() + 400; t += 13) {
        f.sprites.advance(f.sprite(a), t);
        f.sprites.advance(f.sprite(b), t);
        ASSERT_EQ(f.sprite(a).source_x, f.sprite(b).source_x) << "at " << t;
    }
}

TEST(SpriteMotion, TransparencyFadesSetsAndHolds) {
    SpriteFixture f;
    // A 20 x 20 sprite underneath gives the pixel a known colour to show through.
    int32_t below = f.call("sprite_create", {int32_t(f.solid(20, 20, 0x123456))});
    f.call("sprite_move", {below, 0, 0});
    int32_t id = f.call("sprite_create", {int32_t(f.solid(10, 10, 0xFFFFFF))});
    Sprite& s = f.sprite(id);
    f.call("sprite_move", {id, 0, 0});
    f.frame(f.e.script.clock.now());
    EXPECT_EQ(f.pixel(5, 5), 0xFFFFFFu);

    f.call("sprite_alfa_set", {id, 255});
    EXPECT_EQ(s.transparency, 255) << "at once";
    f.frame(f.e.script.clock.now());
    EXPECT_EQ(f.pixel(5, 5), 0x123456u) << "its area is redrawn without it";

    uint32_t t0 = f.e.script.clock.now();
    f.call("sprite_alfa_set", {id, 55, 1000});
    f.sprites.advance(s, t0 + 500);
    // Halfway through the fade from 255 to 55 over 1000 ms: ((1000 - 500) * 255 + 500 * 55) / 1000
    // = 155.
    EXPECT_EQ(s.transparency, (500 * 255 + 500 * 55) / 1000);
    f.sprites.advance(s, t0 + 1200);
    EXPECT_EQ(s.transparency, 55);
    EXPECT_EQ(s.alpha.state, 0);

    // Steps (0 for 100 ms) and (200 for 100 ms) with 100 as the held value.
    f.call("sprite_alfa_define", {id, 0, 100, 200, 100, 100});
    uint32_t t1 = f.e.script.clock.now();
    f.sprites.advance(s, t1 + 50);
    EXPECT_EQ(s.transparency, (50 * 55 + 50 * 0) / 100) << "from the current value towards the first step";
    f.sprites.advance(s, t1 + 150);
    // At 150 ms the second step is halfway from the first step's 0 toward 200, giving 100.
    EXPECT_EQ(s.transparency, 100);
    f.sprites.advance(s, t1 + 250);
    EXPECT_EQ(s.transparency, 100) << "the held value";

    // sprite_tl_set ends a running program at its value; a stopped one stays as it is.
    f.call("sprite_alfa_define", {id, 0, 1000, 250, 1000});
    uint32_t t2 = f.e.script.clock.now();
    f.call("sprite_tl_set", {id, 30});
    f.sprites.advance(s, t2 + 10);
    EXPECT_EQ(s.transparency, 30);
    EXPECT_EQ(s.alpha.state, 0);
    f.call("sprite_tl_set", {id, 99});
    f.sprites.advance(s, t2 + 20);
    EXPECT_EQ(s.transparency, 30);
}

TEST(SpriteMotion, ProgramTablesRefuseMoreStepsThanTheyHold) {
    SpriteFixture f;
    int32_t id = f.call("sprite_create", {int32_t(f.solid(10, 10, 0))});
    std::vector<Arg> frames{id};
    // 64 (frame, 10 ms) pairs with no held frame, more than the animation table takes.
    for (int i = 0; i < 64; ++i) frames.push_back(i), frames.push_back(10);
    f.call("sprite_animate_define", frames);
    EXPECT_TRUE(f.reported("sprite_animate_define : アニメデータが多すぎです！"));
    // The refused define leaves the sprite's program as it was, with state 0 and count 0.
    EXPECT_EQ(f.sprite(id).animation.state, 0) << "neither count nor state changed";
    EXPECT_EQ(f.sprite(id).animation.count, 0);

    // Keeps the id and the first 63 pairs (1 + 2 * 63 elements); the held frame then makes 64
    // entries.
    frames.erase(frames.begin() + 1 + 2 * 63, frames.end());
    frames.push_back(5); // 63 pairs and a held frame fit
    // The recorded message boxes are cleared, so an empty list afterwards shows this call reported
    // nothing.
    f.h.platform.boxes.clear();
    f.call("sprite_animate_define", frames);
    EXPECT_TRUE(f.h.platform.boxes.empty());
    EXPECT_EQ(f.sprite(id).animation.count, 64);

    std::vector<Arg> fades{id};
    for (int i = 0; i < 31; ++i) fades.push_back(i), fades.push_back(10);
    fades.push_back(7); // 31 pairs and a held value fill the table
    f.h.platform.boxes.clear();
    f.call("sprite_alfa_define", fades);
    EXPECT_TRUE(f.h.platform.boxes.empty());
    EXPECT_EQ(f.sprite(id).alpha.count, 32);
    // Stops the fade program that was just accepted, so state 0 afterwards shows the refused
    // define started nothing.
    f.call("sprite_alfa_set", {id, 0});
    fades.push_back(10);
    fades.push_back(3); // 32 pairs and a held value do not
    f.call("sprite_alfa_define", fades);
    EXPECT_TRUE(f.reported("sprite_alfa_define : 透明度データが多すぎです！"));
    EXPECT_EQ(f.sprite(id).alpha.state, 0);
}

} // namespace
} // namespace tavrin::test
