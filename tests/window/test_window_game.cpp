// A game in the real window on a virtual X server: the window's client area, grabbed by
// ImageMagick, must equal the headless --screenshot of the same scene, in both presentation
// paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "compiler/compiled_game.h"
#include "support/imagemagick.h"
#include "window/xvfb_support.h"

namespace tavrin::test {
namespace {

constexpr int kWidth = 320, kHeight = 240;

// A still scene (colour values have red in their low byte): it is drawn at once and then waits,
// so any moment after the first frames shows the same picture.
const char* kScene = R"(
func init() {}
entry func main() {
    var _bg = sprite_create(page_create(320, 240));
    grp_boxfill(sprite_get_page(_bg), 0, 0, 320, 240, 0x804010);
    sprite_move(_bg, 0, 0);
    var _a = sprite_create(page_create(100, 80));
    grp_boxfill(sprite_get_page(_a), 0, 0, 100, 80, 0x2020E0);
    sprite_move(_a, 40, 30);
    var _b = sprite_create(page_create(61, 47));
    grp_boxfill(sprite_get_page(_b), 0, 0, 61, 47, 0x30C050);
    grp_boxfill(sprite_get_page(_b), 10, 10, 20, 20, 0xFFFFFF);
    sprite_move(_b, 203, 151);
    wait(60000);
    system_end();
}
)";

// Plays the game in the window, waits for the scene, grabs the screen and ends the game.
const char* kPlayAndGrab = R"(
"$TAVRIN" --settings-dir="$SETTINGS" --run-ms=30000 "$GAME" >"$OUT/log" 2>&1 &
pid=$!
id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$TITLE\$" | head -n 1)
sleep 2
xdotool getwindowgeometry --shell "$id" >"$OUT/geometry"
timeout 20 import -silent -window root -depth 8 "ppm:$OUT/screen.ppm"
kill "$pid"
wait "$pid"
exit 0
)";

struct PathCase {
    const char* what;
    const char* env_line;
};
constexpr PathCase kPaths[] = {{"software", ""}, {"renderer", "USEDIRECT3D 1\n"}};

// A value of xdotool's "--shell" geometry lines; `text` starts with a newline.
int geometry_field(const std::string& text, const std::string& name) {
    size_t at = text.find("\n" + name + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + 1 + name.size() + 1);
}

TEST(WindowGame, WindowShowsWhatTheHeadlessScreenshotShows) {
    if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(on_path("xdotool") && on_path("import") && have_convert());
    for (const PathCase& path : kPaths) {
        SCOPED_TRACE(path.what);
        TempDir game, settings, out;
        std::string title = "Window game " + game.path().substr(game.path().rfind('/') + 1);
        game.write("fastdata/tavrin.env", "TITLEBAR " + title + "\nSTARTUP start\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n" +
                                              path.env_line);
        game.write("scenario/start.tvs", kScene);
        ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
        ASSERT_EQ(compile.exit_code, 0) << compile.err;

        // Headless: the screenshot after the scene is up.
        TempDir headless_settings;
        std::string shot = out.path() + "/shot.png";
        ProgramResult headless = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=2000",
                                                        "--settings-dir=" + headless_settings.path(),
                                                        "--screenshot=1000:" + shot, game.path()});
        ASSERT_EQ(headless.exit_code, 2) << headless.err;
        std::optional<std::string> expected = imagemagick_rgba(shot);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->size(), static_cast<size_t>(kWidth) * kHeight * 4);

        // The real window.
        out.write("play.sh", kPlayAndGrab);
        Captured run = run_under_xvfb({"bash", out.path() + "/play.sh"}, 120,
                                      {"TAVRIN=" + program_path("tavrin"), "SETTINGS=" + settings.path(),
                                       "GAME=" + game.path(), "OUT=" + out.path(), "TITLE=" + title,
                                       "SDL_AUDIODRIVER=dummy"});
        ASSERT_EQ(run.status, 0) << run.out << run.err << out.read("log");
        std::string geometry = "\n" + out.read("geometry");
        int x = geometry_field(geometry, "X"), y = geometry_field(geometry, "Y");
        ASSERT_EQ(geometry_field(geometry, "WIDTH"), kWidth) << geometry << out.read("log");
        ASSERT_EQ(geometry_field(geometry, "HEIGHT"), kHeight) << geometry;
        std::optional<std::string> screen = imagemagick_rgba(out.path() + "/screen.ppm");
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->size(), static_cast<size_t>(kXvfbWidth) * kXvfbHeight * 4);
        ASSERT_TRUE(x >= 0 && y >= 0 && x + kWidth <= kXvfbWidth && y + kHeight <= kXvfbHeight) << geometry;

        int wrong = 0;
        std::string first;
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                size_t e = (static_cast<size_t>(py) * kWidth + px) * 4;
                size_t s = (static_cast<size_t>(py + y) * kXvfbWidth + px + x) * 4;
                if (expected->compare(e, 3, *screen, s, 3) != 0 && wrong++ == 0)
                    first = "first difference at " + std::to_string(px) + "," + std::to_string(py);
            }
        EXPECT_EQ(wrong, 0) << first;
    }
}

// Without a display the engine says so in one line and stops; it never waits for one.
TEST(WindowGame, NoDisplayIsOneClearLineAndAFailure) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR No display\nSTARTUP start\n");
    ProgramResult run = run_program("tavrin", {"--settings-dir=" + settings.path(), game.path()}, {},
                                    {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

} // namespace
} // namespace tavrin::test
