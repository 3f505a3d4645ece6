// Rotatable sprites: the rotation and scale programs against the clock, the rotation buffer's
// geometry and reuse, what a rotated sprite draws, smooth animation's cross-fade, and that
// release and reset free every page the programs made.
#include <gtest/gtest.h>

#include <cmath>

#include "sprite/sprite_test_util.h"

namespace tavrin::test {
namespace {

// Runs a syscall that returns a float and reads the result from the global "@r". The expectation
// fails, naming the call, when it does not run.
float call_float(SpriteFixture& f, std::string_view name, const std::vector<Arg>& args) {
    EXPECT_TRUE(run_call(f.h, name, args, kTypeFloat)) << name;
    return f.h.global_float("@r");
}

TEST(SpriteRotation, RotationTurnsToItsAngleOrEndlesslyAtItsRate) {
    SpriteFixture f;
    int32_t id = f.call("sprite_create", {int32_t(f.solid(40, 40, 0xFFFFFF))});
    Sprite& s = f.sprite(id);
    EXPECT_FALSE(s.rotation.rotatable);
    uint32_t t0 = f.e.script.clock.now();
    // 90 degrees over 1000 ms; the trailing 1 makes the turn endless, as the check at 1500 ms
    // shows.
    f.call("sprite_rotate", {id, 90.0f, 1000, 1});
    EXPECT_TRUE(s.rotation.rotatable) << "a rotation makes a sprite rotatable";
    f.sprites.advance(s, t0 + 500);
    EXPECT_FLOAT_EQ(s.rotate.angle, 45.0f);
    // At 90 degrees per 1000 ms, 1500 ms gives 135, and the state is 2.
    f.sprites.advance(s, t0 + 1500);
    EXPECT_FLOAT_EQ(s.rotate.angle, 135.0f) << "endless: on past the end at the same rate";
    EXPECT_EQ(s.rotate.state, 2);

    // A new rotation replaces the endless one; 400 ms is past its 200 ms, so it ends at 10 with
    // state 0.
    f.call("sprite_rotate", {id, 10.0f, 200});
    uint32_t t1 = f.e.script.clock.now();
    f.sprites.advance(s, t1 + 400);
    EXPECT_FLOAT_EQ(s.rotate.angle, 10.0f);
    EXPECT_EQ(s.rotate.state, 0);
    f.call("sprite_rotate", {id, -30.0f});
    EXPECT_FLOAT_EQ(s.rotate.angle, -30.0f) << "without a time, at once";
}

TEST(SpriteRotation, ScaleProgramsStepWithTheirOwnEasing) {
    SpriteFixture f;
    int32_t id = f.call("sprite_create", {int32_t(f.solid(40, 40, 0))});
    Sprite& s = f.sprite(id);
    uint32_t t0 = f.e.script.clock.now();
    f.call("sprite_xmodify_set", {id, 3.0f, 1000});
    // The same high bit that eases y for moves eases the y scale here; x stays linear.
    f.call("sprite_ymodify_set", {id, 3.0f, 1000 + 0x10000000});
    f.sprites.advance(s, t0 + 500);
    EXPECT_FLOAT_EQ(s.scale_x.current, 2.0f);
    // The y scale runs from 1 to 3 with ease-in: 1 + 2 * (1 - sin(pi/4)) is about 1.586 at half
    // time.
    EXPECT_NEAR(s.scale_y.current, 1.0 + 2.0 * (1 - std::sin(3.1415926535 / 4)), 1e-5) << "y eases in";
    EXPECT_NEAR(call_float(f, "sprite_ymodify_get%", {id}), s.scale_y.current, 1e-6);
    f.sprites.advance(s, t0 + 2000);
    EXPECT_FLOAT_EQ(s.scale_x.current, 3.0f);
    EXPECT_EQ(s.scale_x.state, 0);

    f.call("sprite_xmodify_define", {id, 1.0f, 100, 2.0f, 100});
    uint32_t t1 = f.e.script.clock.now();
    // 150 ms falls in the second step, halfway from 1.0 toward 2.0, so 1.5.
    f.sprites.advance(s, t1 + 150);
    EXPECT_FLOAT_EQ(s.scale_x.current, 1.5f);
    f.sprites.advance(s, t1 + 250);
    EXPECT_EQ(s.scale_x.state, 2) << "a program without a held value loops";

    // For an id with no sprite the getter gives 1.0 and reports the missing sprite.
    EXPECT_FLOAT_EQ(call_float(f, "sprite_xmodify_get%", {12345}), 1.0f);
    EXPECT_TRUE(f.reported("ps_sprite_xmodify_get%: スプライトが存在しません"));
    std::vector<Arg> many{id};
    // 32 (scale, ms) pairs plus a held value are more than the scale table takes.
    for (int i = 0; i < 32; ++i) many.push_back(1.0f), many.push_back(10);
    many.push_back(2.0f);
    f.call("sprite_ymodify_define", many);
    EXPECT_TRUE(f.reported("sprite_ymodify_define : 拡大率データが多すぎです！"));
}

TEST(SpriteRotation, TheBufferIsASquareOfHundredsAroundThePositionCutAtTheScreen) {
    SpriteFixture f; // 640 x 480
    int32_t ground = f.call("sprite_create", {int32_t(f.solid(640, 480, 0))});
    f.call("sprite_move", {ground, 0, 0});
    // A page with an (opaque) alpha page: the buffer gets one too, transparent where nothing is
    // drawn.
    int32_t page = f.call("page_create_withalfa", {60, 80});
    draw::fill(*f.e.graphics.find_page(PageId(page)), Rect{0, 0, 60, 80}, 0x00FF00);
    int32_t id = f.call("sprite_create_rotatable", {page});
    Sprite& s = f.sprite(id);
    f.call("sprite_move", {id, 300, 200});
    f.frame(f.e.script.clock.now());
    // r = sqrt(30^2 + 40^2) = 50; a = b = 51; k = (51 + 50) / 50 = 2: a 200 x 200 square.
    EXPECT_EQ(s.rotation.buffer_w, 200);
    EXPECT_EQ(s.rotation.buffer_h, 200);
    // The 200 x 200 square is centred on (300, 200): 300 - 100 = 200 and 200 - 100 = 100.
    EXPECT_EQ(s.rotation.buffer_x, 200);
    EXPECT_EQ(s.rotation.buffer_y, 100);
    PageId first = s.rotation.buffer;
    // The 60 x 80 image spans x 270..329 and y 160..239, so column 329 is its last and 331 lies
    // outside.
    EXPECT_EQ(f.pixel(300, 200), 0x00FF00u) << "the image, centred on the position";
    EXPECT_EQ(f.pixel(300 + 29, 200 + 39), 0x00FF00u);
    EXPECT_EQ(f.pixel(300 + 31, 200), 0u);

    f.call("sprite_move", {id, 310, 200});
    f.frame(f.e.script.clock.now() + 20);
    EXPECT_EQ(s.rotation.buffer, first) << "a buffer of the same size is reused";
    // x 275 was covered at the old place (270..329) but not at the new one (280..339), so it shows
    // black again.
    EXPECT_EQ(f.pixel(300 - 25, 200), 0u) << "the old place is redrawn";

    f.call("sprite_move", {id, 20, 470});
    f.frame(f.e.script.clock.now() + 40);
    // The square would start at x = 20 - 100 = -80; buffer_x is clamped to 0 while the width stays
    // 200. Vertically it runs from 370 and is cut at the 480-pixel screen edge.
    EXPECT_EQ(s.rotation.buffer_x, 0) << "moved in at the left edge, the square drawn from x = -80";
    EXPECT_EQ(s.rotation.buffer_w, 200);
    EXPECT_EQ(s.rotation.buffer_h, 480 - 370) << "cut at the bottom edge";
    // The image spans x -10..49, so column 49 is green and 51 is black.
    EXPECT_EQ(f.pixel(20 + 29, 469), 0x00FF00u);
    EXPECT_EQ(f.pixel(20 + 31, 469), 0u);

    f.call("sprite_rotate", {id, 90.0f});
    f.frame(f.e.script.clock.now() + 60);
    // After a quarter turn the image is 80 wide and 60 tall, spanning x -20..59, so column 55 is
    // now covered.
    EXPECT_EQ(f.pixel(20 + 35, 470 - 2), 0x00FF00u) << "turned a quarter: 80 wide now";

    f.call("sprite_xmodify_set", {id, 0.0f});
    f.frame(f.e.script.clock.now() + 80);
    EXPECT_TRUE(f.e.graphics.pages.is_page(s.rotation.buffer)) << "a scale of 0 keeps the buffer";
    EXPECT_EQ(f.pixel(20, 469), 0u) << "and draws nothing";
}

TEST(SpriteRotation, ReleaseAndResetFreeTheBuffersAndBlendPages) {
    SpriteFixture f;
    size_t pages_before = f.e.graphics.pages.count();
    PageId sheet = f.solid(80, 40, 0);
    int32_t id = f.call("sprite_create_rotatable", {int32_t(sheet), 0, 0, 40, 40});
    f.call("sprite_animate_define", {id, 0, 100, 1, 100});
    f.call("sprite_set_smooth_animation", {id});
    f.call("sprite_move", {id, 100, 100});
    f.frame(f.e.script.clock.now());
    Sprite& s = f.sprite(id);
    // The first frame creates both a blend page for smooth animation and a rotation buffer.
    EXPECT_TRUE(f.e.graphics.pages.is_page(s.blend_page));
    EXPECT_TRUE(f.e.graphics.pages.is_page(s.rotation.buffer));
    f.call("sprite_release", {id});
    EXPECT_EQ(f.e.graphics.pages.count(), pages_before + 1) << "only the sheet is left";

    int32_t again = f.call("sprite_create_rotatable", {int32_t(sheet), 0, 0, 40, 40});
    f.call("sprite_set_smooth_animation", {again});
    f.call("sprite_move", {again, 100, 100});
    f.frame(f.e.script.clock.now() + 20);
    // After reset_all the count is back to pages_before, so the sheet made with solid is gone as
    // well as the second sprite's pages.
    f.sprites.reset_all();
    EXPECT_EQ(f.e.graphics.pages.count(), pages_before);
}

TEST(SpriteRotation, SmoothAnimationCrossFadesIntoTheNextFrame) {
    SpriteFixture f;
    // A 32-bit sheet with a black cell at x 0..9 and a white cell at x 10..19.
    Page* sheet = f.e.graphics.create_page(20, 10, 32);
    draw::fill(*sheet, Rect{0, 0, 10, 10}, 0x000000);
    draw::fill(*sheet, Rect{10, 0, 10, 10}, 0xFFFFFF);
    int32_t id = f.call("sprite_create", {int32_t(sheet->id), 0, 0, 10, 10});
    f.call("sprite_move", {id, 0, 0});
    f.call("sprite_animate_define", {id, 0, 1000, 1, 1000});
    f.call("sprite_set_smooth_animation", {id});
    uint32_t t0 = f.sprite(id).animation.step_start; // when the program was defined
    f.frame(t0);
    // Only the blue byte is compared; black and white show it alone.
    EXPECT_EQ(f.pixel(5, 5) & 0xFF, 0u) << "the first frame as it is";
    f.frame(t0 + 500);
    uint32_t half = f.pixel(5, 5) & 0xFF;
    // L = 255 - 500 * 255 / 1000 = 128: (129 * 0 + 128 * 255) >> 8 = 127.
    EXPECT_EQ(half, 127u);
    f.frame(t0 + 1000);
    // At 1000 ms the second step begins and its white frame is drawn unblended.
    EXPECT_EQ(f.pixel(5, 5) & 0xFF, 255u) << "the second frame at its start";
}

} // namespace
} // namespace tavrin::test
