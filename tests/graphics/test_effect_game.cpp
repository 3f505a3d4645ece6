// Effects end to end: a game written in the script language, compiled by tavrinc and played
// headless under the virtual clock, draws with the effect calls into a page a sprite shows; two
// runs give the same screenshot byte for byte (the mosaic's random picks come from the script
// generator), and the screenshot shows what the calls drew.
#include <gtest/gtest.h>

#include "compiler/compiled_game.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

// Stripes of colour, a mosaic of them, a rotated and scaled copy, a toned strip and an overlay
// tint (colour values have red in their low byte).
const char* kScene = R"(
    var _src = page_create(80, 60);
    grp_boxfill(_src, 0, 0, 80, 60, 0x000000);
    grp_boxfill(_src, 0, 0, 20, 60, 0x0000FF);
    grp_boxfill(_src, 20, 0, 20, 60, 0x00FF00);
    grp_boxfill(_src, 40, 0, 20, 60, 0xFF0000);
    grp_boxfill(_src, 0, 30, 80, 7, 0xFFFFFF);
    var _bg = sprite_create(page_create(160, 120));
    var _p = sprite_get_page(_bg);
    make_mosaic(_src, 0, 0, 80, 60, _p, 0, 0, 9);
    grp_modify_copy(_src, 0, 0, 80, 60, _p, 80, 0, 80, 60, 30.0, 0.5, 0.75);
    grp_modify_copy(_src, 0, 0, 40, 30, _p, 0, 60, 80, 60, 0.0, 2.0, 2.0);
    grp_copy(_src, 0, 0, 80, 60, _p, 80, 60);
    grp_sepia(_p, 80, 60, 40, 60, 0x000000, 0xFFFFFF);
    grp_overlayboxfill(_p, 120, 60, 40, 60, 0x808080);
    sprite_move(_bg, 0, 0);
    puti(grp_point_get(_p, 90, 65));
    wait(200);
)";

struct ShotRun {
    ProgramResult play;
    std::string result, shot;
};

ShotRun play(const TempDir& game) {
    game.write("fastdata/tavrin.env", "TITLEBAR Effects " + game.path().substr(game.path().rfind('/') + 1) +
                                          "\nSTARTUP start\nCLIENT_WIDTH 160\nCLIENT_HEIGHT 120\n");
    game.write("out/.keep", "");
    game.write("scenario/start.tvs", result_script(kScene));
    ShotRun run;
    ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
    EXPECT_EQ(compile.exit_code, 0) << compile.err;
    TempDir settings;
    run.play = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=60000", "--settings-dir=" + settings.path(),
                                      "--screenshot=100:" + game.path() + "/shot.png", game.path()});
    run.result = game.read("out/result.txt");
    run.shot = game.read("shot.png");
    return run;
}

TEST(EffectGame, EffectsDrawnByScriptsRepeatExactly) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir first, second;
    ShotRun a = play(first), b = play(second);
    ASSERT_EQ(a.play.exit_code, 0) << a.play.err;
    ASSERT_EQ(b.play.exit_code, 0) << b.play.err;
    ASSERT_FALSE(a.shot.empty());
    EXPECT_EQ(a.shot, b.shot);
    EXPECT_EQ(a.result, b.result);
    // Sepia between black and white turns pure red into grey (Y = 2 * 255: (511 * 255) div 2048 = 63).
    EXPECT_EQ(a.result, "4144959\n"); // 63 * 65793
    const std::string shot = first.path() + "/shot.png";
    EXPECT_EQ(imagemagick_pixel(shot, 90, 65), 0x3F3F3Fu);
    // The doubled quarter: its top-left source pixel is red; the mosaic's first block is red too.
    EXPECT_EQ(imagemagick_pixel(shot, 20, 80), 0xFF0000u);
    EXPECT_EQ(imagemagick_pixel(shot, 2, 2), 0xFF0000u);
    // The overlay of grey 128 leaves black black and white white.
    EXPECT_EQ(imagemagick_pixel(shot, 150, 62), 0x000000u);
    EXPECT_EQ(imagemagick_pixel(shot, 150, 93), 0xFFFFFFu);
}

} // namespace
} // namespace tavrin::test
