// The message window in pictures: a compiled game shows a speaker's name and a spoken passage in
// a window page; the headless screenshot must hold exactly the glyphs that fontout draws for the
// same lines at the places the layout puts them (horizontal and vertical writing), and in the
// real window under Xvfb a click moves the text on to the next page.
#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compiled_game.h"
#include "platform/text_encoding.h"
#include "support/imagemagick.h"
#include "window/xvfb_support.h"

namespace tavrin::test {
namespace {

// The window page is shown at (0, 0); a reference page at (0, 200) gets the same lines drawn by
// fontout at the positions the layout must use. Colours have red in their low byte.
std::string scene(bool vertical) {
    // Horizontal: area (10, 10, 200 wide): the first line holds 「 and 9 characters of 20 px
    // (200 px), the second starts under the first character after 「 (x = 10 + 20).
    // Vertical: area (10, 10, 180 x 200): columns from the right edge (x = 190) leftwards, 25 px
    // apart; the second column starts 20 px down (the indent).
    std::string first_x = vertical ? "190" : "10", first_y = "10";
    std::string second_x = vertical ? "165" : "30", second_y = vertical ? "30" : "35";
    return "func init() {}\n"
           "func on_name(_n$) { @name$ = _n$; }\n"
           "func line(_page, _x, _y, _text$) {\n"
           "    fontout_push();\n"
           "    fontout_font(\"ＭＳ ゴシック\", 20, 10, 25);\n"
           "    fontout_color(0xFFFFFF);\n"
           "    fontout_locate(_page, _x, _y);\n"
           "    fontout(_text$);\n"
           "}\n"
           "entry func main() {\n"
           "    var _win = page_create(200, 200);\n"
           "    var _ref = page_create(200, 200);\n"
           "    var _a = sprite_create(_win);\n"
           "    sprite_move(_a, 0, 0);\n"
           "    var _b = sprite_create(_ref);\n"
           "    sprite_move(_b, 0, 200);\n"
           "    console_set(_win, 10, 10, " + std::string(vertical ? "180" : "200") + ", " +
           std::string(vertical ? "200" : "180") + ");\n"
           "    console_font(\"ＭＳ ゴシック\", 20, 10, 25);\n"
           "    console_color(0xFFFFFF);\n"
           "    event_hook(\"message_name\", &on_name);\n"
           "    story {\n"
           "        ハル「あいうえおかきくけこさし」\n"
           "    }\n"
           "    line(_ref, " + first_x + ", " + first_y + ", \"「あいうえおかきくけ\");\n"
           "    line(_ref, " + second_x + ", " + second_y + ", \"こさし」\");\n"
           "    %out = file_create(\"out/result.txt\");\n"
           "    file_puts(%out, @name$);\n"
           "    wait(60000);\n"
           "}\n";
}

TEST(MessageScreens, WindowShowsTheSameGlyphsAsFontoutWhereTheLayoutPutsThem) {
    ASSERT_TRUE(have_convert());
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        TempDir game, settings, out;
        game.write("fastdata/tavrin.env", std::string("TITLEBAR Message screens\nSTARTUP start\nCLIENT_WIDTH 200\n"
                                                      "CLIENT_HEIGHT 400\n") + (vertical ? "TATEGAKI 1\n" : ""));
        game.write("out/.keep", "");
        game.write("scenario/start.tvs", scene(vertical));
        ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
        ASSERT_EQ(compile.exit_code, 0) << compile.err;
        std::string shot = out.path() + "/shot.png";
        ProgramResult run = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=2000",
                                                   "--settings-dir=" + settings.path(), "--screenshot=1500:" + shot,
                                                   game.path()});
        ASSERT_EQ(run.exit_code, 2) << run.err;
        EXPECT_EQ(run.out, "ハル「あいうえおかきくけこさし」\n");
        EXPECT_EQ(game.read("out/result.txt"), *utf8_to_cp932("ハル") + "\n");
        std::optional<std::string> rgba = imagemagick_rgba(shot);
        ASSERT_TRUE(rgba);
        ASSERT_EQ(rgba->size(), size_t{200} * 400 * 4);
        // The window's half and the reference half are the same picture, and there is text.
        size_t half = size_t{200} * 200 * 4;
        size_t inked = 0, differ = 0;
        for (size_t k = 0; k < half; k += 4) {
            if (static_cast<uint8_t>((*rgba)[k]) > 128) ++inked;
            if (rgba->compare(k, 3, *rgba, half + k, 3) != 0) ++differ;
        }
        EXPECT_GT(inked, 500u);
        EXPECT_EQ(differ, 0u);
    }
}

// The example games play to their end headless: the hello scene (a name, a coloured word, a
// wait, a voice, a page break, the backlog replayed) and the scene in vertical writing.
TEST(MessageScreens, ExampleGamesPlayThroughTheirText) {
    struct Case {
        const char* folder;
        const char* first_line;
        int shot_ms; // when the window shows text
    };
    constexpr Case kCases[] = {{"hello", "ハル「ようこそ、\n", 6000},
                               {"tategaki", "夜が明けるまで、まだ少し時間があった。\n", 2000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.folder);
        TempDir game, settings, out;
        std::filesystem::copy(std::string(TAVRIN_SOURCE_DIR) + "/examples/" + c.folder, game.path(),
                              std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::directory_iterator(game.path() + "/scenario")) {
            ProgramResult compile = run_program("tavrinc", {entry.path().string()});
            ASSERT_EQ(compile.exit_code, 0) << compile.err;
        }
        std::string shot = out.path() + "/shot.png";
        std::string screenshot = "--screenshot=" + std::to_string(c.shot_ms) + ":" + shot;
        ProgramResult run = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=120000",
                                                   "--settings-dir=" + settings.path(), screenshot, game.path()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("box:"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.substr(0, std::string(c.first_line).size()), c.first_line) << run.out;
        EXPECT_NE(imagemagick_pixel(shot, 0, 0), 0xDEADBEEFu);
    }
}

// --- The real window ------------------------------------------------------------------------------

// Two pages of text; the page break waits for a click, then clears the window.
const char* kClickScene = R"(
func init() {}
func on_page() {
    interruptible {
        wait(60000);
    } on decide {
    }
    console_cls();
}
func on_clear() {
    grp_boxfill(@win, 0, 0, 320, 120, 0x402010);
}
entry func main() {
    @win = page_create(320, 120);
    grp_boxfill(@win, 0, 0, 320, 120, 0x402010);
    var _w = sprite_create(@win);
    sprite_move(_w, 0, 120);
    console_set(@win, 10, 10, 300, 100);
    console_font("ＭＳ ゴシック", 24, 12, 30);
    console_color(0xFFFFFF);
    event_hook("message_page", &on_page);
    event_hook("message_clear", &on_clear);
    story {
        「一ページ目の文章です。」
        [p]
        「二ページ目に進みました。」
    }
    wait(60000);
    system_end();
}
)";

// Plays the game in the window, grabs the screen, clicks into the window, grabs again.
const char* kPlayClickAndGrab = R"(
"$TAVRIN" --settings-dir="$SETTINGS" --run-ms=30000 "$GAME" >"$OUT/log" 2>&1 &
pid=$!
id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$TITLE\$" | head -n 1)
sleep 2
xdotool getwindowgeometry --shell "$id" >"$OUT/geometry"
timeout 20 import -silent -window root -depth 8 "ppm:$OUT/before.ppm"
xdotool mousemove --window "$id" 100 100 mousedown 1
sleep 0.1
xdotool mouseup 1
sleep 2
timeout 20 import -silent -window root -depth 8 "ppm:$OUT/after.ppm"
kill "$pid"
wait "$pid"
exit 0
)";

int geometry_field(const std::string& text, const std::string& name) {
    size_t at = text.find("\n" + name + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + 1 + name.size() + 1);
}

// Pixels of the window's client area (at x, y in the screen grab) that differ from the headless
// screenshot.
int differences(const std::string& screen, int x, int y, const std::string& expected, int w, int h) {
    int wrong = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            size_t e = (static_cast<size_t>(py) * w + px) * 4;
            size_t s = (static_cast<size_t>(py + y) * kXvfbWidth + px + x) * 4;
            if (expected.compare(e, 3, screen, s, 3) != 0) ++wrong;
        }
    return wrong;
}

TEST(MessageScreens, InTheRealWindowAClickShowsTheNextPage) {
    if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(on_path("xdotool") && on_path("import") && have_convert());
    constexpr int kW = 320, kH = 240;
    TempDir game, settings, out;
    std::string title = "Message click " + game.path().substr(game.path().rfind('/') + 1);
    game.write("fastdata/tavrin.env", "TITLEBAR " + title + "\nSTARTUP start\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n");
    game.write("scenario/start.tvs", kClickScene);
    ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
    ASSERT_EQ(compile.exit_code, 0) << compile.err;

    // Headless, the same moments: the first page waiting, then the second after a click.
    TempDir headless_settings;
    out.write("input.txt", "1500 mouse down left 100 100\n1600 mouse up left\n");
    std::string before = out.path() + "/before.png", after = out.path() + "/after.png";
    ProgramResult headless = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=4000",
                                                    "--settings-dir=" + headless_settings.path(),
                                                    "--input=" + out.path() + "/input.txt",
                                                    "--screenshot=1000:" + before, "--screenshot=3500:" + after,
                                                    game.path()});
    ASSERT_EQ(headless.exit_code, 2) << headless.err;
    EXPECT_EQ(headless.out, "「一ページ目の文章です。」\n「二ページ目に進みました。」\n");
    std::optional<std::string> expected_before = imagemagick_rgba(before), expected_after = imagemagick_rgba(after);
    ASSERT_TRUE(expected_before && expected_after);
    ASSERT_NE(*expected_before, *expected_after); // the click changed the text

    out.write("play.sh", kPlayClickAndGrab);
    Captured run = run_under_xvfb({"bash", out.path() + "/play.sh"}, 120,
                                  {"TAVRIN=" + program_path("tavrin"), "SETTINGS=" + settings.path(),
                                   "GAME=" + game.path(), "OUT=" + out.path(), "TITLE=" + title,
                                   "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(run.status, 0) << run.out << run.err << out.read("log");
    std::string geometry = "\n" + out.read("geometry");
    int x = geometry_field(geometry, "X"), y = geometry_field(geometry, "Y");
    ASSERT_EQ(geometry_field(geometry, "WIDTH"), kW) << geometry << out.read("log");
    ASSERT_TRUE(x >= 0 && y >= 0 && x + kW <= kXvfbWidth && y + kH <= kXvfbHeight) << geometry;
    std::optional<std::string> screen_before = imagemagick_rgba(out.path() + "/before.ppm");
    std::optional<std::string> screen_after = imagemagick_rgba(out.path() + "/after.ppm");
    ASSERT_TRUE(screen_before && screen_after);
    EXPECT_EQ(differences(*screen_before, x, y, *expected_before, kW, kH), 0);
    EXPECT_EQ(differences(*screen_after, x, y, *expected_after, kW, kH), 0);
}

} // namespace
} // namespace tavrin::test
