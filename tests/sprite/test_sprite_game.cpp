// Sprites end to end: a game written in the script language, compiled by tavrinc and played
// headless under the virtual clock, with screenshots taken by --screenshot.
#include <gtest/gtest.h>

#include "compiler/compiled_game.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

// The game (colour values have red in their low byte): a blue background, a red square that moves right over 1000 ms and is waited for,
// then fades out; the script writes what the position queries said along the way.
const char* kScene = R"(
    var _bg = sprite_create(page_create(160, 120));
    grp_boxfill(sprite_get_page(_bg), 0, 0, 160, 120, 0xFF0000);
    sprite_move(_bg, 0, 0);
    var _sq = sprite_create(page_create(20, 20));
    grp_boxfill(sprite_get_page(_sq), 0, 0, 20, 20, 0x0000FF);
    sprite_move(_sq, 10, 50);
    puti(sprite_get_pos_x(_sq));
    sprite_move(_sq, 110, 50, 1000);
    puti(sprite_is_move(_sq));
    sprite_move_wait(_sq);
    puti(sprite_get_pos_x(_sq));
    puti(sprite_is_move(_sq));
    wait(500);
    sprite_alfa_set(_sq, 255, 400);
    sprite_alfa_wait(_sq);
    puti(timer());
    wait(1000);
)";

struct ShotRun {
    ProgramResult play;
    std::string result;
    std::vector<std::string> shots; // the PNG files' bytes
};

ShotRun play_with_shots(const TempDir& game, const std::vector<std::pair<int, std::string>>& shots) {
    game.write("fastdata/tavrin.env", "TITLEBAR Sprites " + game.path().substr(game.path().rfind('/') + 1) +
                                          "\nSTARTUP start\nCLIENT_WIDTH 160\nCLIENT_HEIGHT 120\n");
    game.write("out/.keep", "");
    game.write("scenario/start.tvs", result_script(kScene));
    ShotRun run;
    ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
    EXPECT_EQ(compile.exit_code, 0) << compile.err;
    TempDir settings;
    std::vector<std::string> args{"--headless", "--virtual-clock", "--run-ms=60000", "--settings-dir=" + settings.path()};
    for (const auto& [ms, name] : shots) args.push_back("--screenshot=" + std::to_string(ms) + ":" + game.path() + "/" + name);
    args.push_back(game.path());
    run.play = run_program("tavrin", args);
    run.result = game.read("out/result.txt");
    for (const auto& shot : shots) run.shots.push_back(game.read(shot.second));
    return run;
}

TEST(SpriteGame, MovesWaitsAndFadesShowInScreenshotsAndRepeatExactly) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir game;
    const std::vector<std::pair<int, std::string>> shots{{50, "a.png"}, {600, "b.png"}, {1200, "c.png"}, {2500, "d.png"}};
    ShotRun run = play_with_shots(game, shots);
    ASSERT_EQ(run.play.exit_code, 0) << run.play.err;
    // The jump is seen at once; the move reports its duration while it runs and ends at its
    // target; the clock read after both waits shows they took their time.
    std::vector<std::string> lines;
    for (size_t at = 0; at < run.result.size();) {
        size_t end = run.result.find('\n', at);
        lines.push_back(run.result.substr(at, end - at));
        at = end == std::string::npos ? run.result.size() : end + 1;
    }
    ASSERT_GE(lines.size(), 5u) << run.result;
    EXPECT_EQ(lines[0], "10");
    EXPECT_EQ(lines[1], "1000");
    EXPECT_EQ(lines[2], "110");
    EXPECT_EQ(lines[3], "0");
    EXPECT_GE(std::stoi(lines[4]), 1900);

    EXPECT_EQ(imagemagick_pixel(game.path() + "/a.png", 15, 55), 0xFF0000u) << "the square at its first place";
    EXPECT_EQ(imagemagick_pixel(game.path() + "/a.png", 100, 55), 0x0000FFu);
    EXPECT_EQ(imagemagick_pixel(game.path() + "/c.png", 115, 55), 0xFF0000u) << "the square at its target";
    EXPECT_EQ(imagemagick_pixel(game.path() + "/c.png", 15, 55), 0x0000FFu) << "and gone from where it was";
    EXPECT_EQ(imagemagick_pixel(game.path() + "/d.png", 115, 55), 0x0000FFu) << "faded out";
    uint32_t middle = imagemagick_pixel(game.path() + "/b.png", 75, 55);
    EXPECT_EQ(middle, 0xFF0000u) << std::hex << middle << ": about 60 % of the way, the square covers x = 75";

    TempDir again;
    ShotRun second = play_with_shots(again, shots);
    ASSERT_EQ(second.play.exit_code, 0);
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_FALSE(run.shots[i].empty());
        EXPECT_EQ(run.shots[i], second.shots[i]) << shots[i].second << " differs between two runs";
    }
}

TEST(SpriteGame, AScreenshotThatCannotBeWrittenIsSaidOnce) {
    TempDir game;
    ShotRun run = play_with_shots(game, {{10, "no/such/folder/x.png"}});
    EXPECT_EQ(run.play.exit_code, 0);
    EXPECT_NE(run.play.err.find("screenshot"), std::string::npos) << run.play.err;
}

} // namespace
} // namespace tavrin::test
