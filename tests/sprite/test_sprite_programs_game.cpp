// Sprite programs end to end: a compiled game whose sprites fade, animate, rotate and scale,
// screenshotted headless at chosen engine times; each picture is checked against what the
// programs' formulas give at that time, and each wait against its program's end.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "compiler/compiled_game.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

// Four sprites on a black 400 x 200 screen, each on a page the script fills:
//   fade:   red 40 x 40 at (10, 10), transparency 0 -> 255 over 1000 ms
//   frames: a 2-frame sheet (red | green) at (60, 10), 200 ms per frame, looping
//   turn:   a 40 x 40 white square centred on (150, 100), 0 -> 90 degrees over 1000 ms
//   wide:   a 40 x 40 blue square centred on (300, 100), x scale 1 -> 3 over 1000 ms
// The script writes the clock at the start of the programs and how long each wait took.
const char* kScene = R"(
    var _bg = sprite_create(page_create(400, 200));
    sprite_move(_bg, 0, 0);
    var _fade = sprite_create(page_create(40, 40));
    grp_boxfill(sprite_get_page(_fade), 0, 0, 40, 40, 0x0000FF);
    sprite_move(_fade, 10, 10);
    var _sheet = page_create(80, 40);
    grp_boxfill(_sheet, 0, 0, 40, 40, 0x0000FF);
    grp_boxfill(_sheet, 40, 0, 40, 40, 0x00FF00);
    var _frames = sprite_create(_sheet, 0, 0, 40, 40);
    sprite_move(_frames, 60, 10);
    var _turn = sprite_create(page_create_withalfa(40, 40));
    grp_boxfill(sprite_get_page(_turn), 0, 0, 40, 40, 0xFFFFFF);
    sprite_move(_turn, 150, 100);
    var _wide = sprite_create(page_create_withalfa(40, 40));
    grp_boxfill(sprite_get_page(_wide), 0, 0, 40, 40, 0xFF0000);
    sprite_move(_wide, 300, 100);
    wait(50);
    puti(timer());
    sprite_alfa_set(_fade, 255, 1000);
    sprite_animate_define(_frames, 0, 200, 1, 200);
    sprite_rotate(_turn, 90.0, 1000);
    sprite_xmodify_set(_wide, 3.0, 1000);
    var _t = timer();
    sprite_alfa_wait(_fade);
    puti(timer() - _t);
    sprite_move(_frames, 60, 110, 700);
    _t = timer();
    sprite_move_wait(_frames);
    puti(timer() - _t);
    wait(200);
)";

struct Picture {
    std::string rgba; // 4 bytes a pixel
    int width = 400;
    uint32_t at(int x, int y) const { // 0xRRGGBB
        const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (size_t(y) * width + x);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    // Columns and rows holding pixels of exactly this colour inside a box.
    void extent(uint32_t colour, int x0, int y0, int x1, int y1, int& w, int& h, int& count) const {
        int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
        count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (at(x, y) == colour) {
                    ++count;
                    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
                }
        w = max_x < 0 ? 0 : max_x - min_x + 1;
        h = max_y < 0 ? 0 : max_y - min_y + 1;
    }
};

TEST(SpriteProgramsGame, ScreenshotsFollowTheProgramsFormulasAndWaitsEndWithTheirPrograms) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir game;
    game.write("fastdata/tavrin.env", "TITLEBAR Programs " + game.path().substr(game.path().rfind('/') + 1) +
                                          "\nSTARTUP start\nCLIENT_WIDTH 400\nCLIENT_HEIGHT 200\n");
    game.write("out/.keep", "");
    game.write("scenario/start.tvs", result_script(kScene));
    ASSERT_EQ(run_program("tavrinc", {game.path() + "/scenario/start.tvs"}).exit_code, 0);

    // A first run tells when the programs start; screenshots are then taken at chosen offsets.
    TempDir settings;
    auto play = [&](const std::vector<int>& offsets, int start) {
        std::vector<std::string> args{"--headless", "--virtual-clock", "--run-ms=60000", "--settings-dir=" + settings.path()};
        for (int off : offsets)
            args.push_back("--screenshot=" + std::to_string(start + off) + ":" + game.path() + "/at" + std::to_string(off) + ".png");
        args.push_back(game.path());
        return run_program("tavrin", args);
    };
    ASSERT_EQ(play({}, 0).exit_code, 0);
    std::istringstream lines(game.read("out/result.txt"));
    int start = 0, fade_wait = 0, move_wait = 0;
    lines >> start >> fade_wait >> move_wait;
    ASSERT_GT(start, 0);
    EXPECT_EQ(fade_wait, 1000) << "the transparency wait ends when its program does";
    EXPECT_EQ(move_wait, 700) << "the move wait ends when the move does";

    const std::vector<int> offsets{250, 300, 500, 1000};
    ProgramResult run = play(offsets, start);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::map<int, Picture> shots;
    for (int off : offsets) {
        auto rgba = imagemagick_rgba(game.path() + "/at" + std::to_string(off) + ".png");
        ASSERT_TRUE(rgba && rgba->size() == 400u * 200 * 4) << off;
        shots[off].rgba = *rgba;
    }

    // Transparency at t: (d - c) * a + c * b) / d with a = 0, b = 255, d = 1000; the sprite is
    // blended over black: ((t + 1) * 0 + (256 - t) * 255) >> 8.
    for (int off : offsets) {
        SCOPED_TRACE(off);
        int t = std::min(255, off * 255 / 1000);
        uint32_t red = static_cast<uint32_t>(((256 - t) * 255) >> 8);
        EXPECT_EQ(shots[off].at(30, 30), t == 255 ? 0u : red << 16);
    }

    // Frames: 0 until 200 ms, 1 until 400, 0 again.
    EXPECT_EQ(shots[250].at(80, 30), 0x00FF00u);
    EXPECT_EQ(shots[500].at(80, 30), 0xFF0000u);

    // Rotation at 500 ms: 45 degrees, so the square's extent is 40 * sqrt(2) = 56.6 both ways;
    // at 1000 ms a quarter turn, 40 again. Its area stays 1600 pixels (within the edge).
    int w = 0, h = 0, count = 0;
    shots[500].extent(0xFFFFFF, 100, 40, 200, 160, w, h, count);
    EXPECT_NEAR(w, 56.6, 2.0);
    EXPECT_NEAR(h, 56.6, 2.0);
    EXPECT_NEAR(count, 1600, 80);
    shots[1000].extent(0xFFFFFF, 100, 40, 200, 160, w, h, count);
    EXPECT_NEAR(w, 40, 1);
    EXPECT_NEAR(h, 40, 1);

    // The x scale at 250 ms is 1.5, at 500 ms 2, at 1000 ms 3: widths 60, 80, 120, height 40. The
    // scaler interpolates between neighbouring source pixels and leaves out the columns past the
    // last pair, so a scaled picture is up to two columns narrower.
    const std::pair<int, double> widths[] = {{250, 60}, {500, 80}, {1000, 120}};
    for (auto [off, expected] : widths) {
        SCOPED_TRACE(off);
        shots[off].extent(0x0000FF, 200, 40, 400, 160, w, h, count);
        EXPECT_NEAR(w, expected - 1, 1.0);
        EXPECT_NEAR(h, 40, 1.0);
    }
}

} // namespace
} // namespace tavrin::test
