/*
 * Tests of parse_command_line: a full argument list must fill every field of the CommandLine, and
 * an empty list must leave the defaults. Malformed or unknown arguments must produce no options
 * and a non-empty error message.
 */
#include <gtest/gtest.h>

#include "shell/command_line.h"

namespace tavrin {
namespace {

TEST(CommandLine, ParsesEveryOption) {
    // The second screenshot is split at its first colon only, so the file name keeps "b:c.png";
    // "/DEBUG:" names the debugger socket; the bare argument is the game directory.
    auto r = parse_command_line({"--headless", "--virtual-clock", "--answer=retry", "--settings-dir=/tmp/s",
                                 "--run-ms=5000", "--screenshot=100:a.png", "--screenshot=2000:dir/b:c.png",
                                 "--input=in.txt", "--audio-out=o.wav", "/DEBUG:/run/dbg.sock", "games/demo"});
    ASSERT_TRUE(r.options) << r.error;
    const CommandLine& c = *r.options;
    EXPECT_TRUE(c.headless);
    EXPECT_TRUE(c.virtual_clock);
    EXPECT_TRUE(c.answer_retry);
    EXPECT_EQ(c.settings_dir, "/tmp/s");
    EXPECT_EQ(c.run_ms, 5000u);
    ASSERT_EQ(c.screenshots.size(), 2u);
    EXPECT_EQ(c.screenshots[1].at_ms, 2000u);
    EXPECT_EQ(c.screenshots[1].file, "dir/b:c.png");
    EXPECT_EQ(c.input_file, "in.txt");
    EXPECT_EQ(c.audio_out, "o.wav");
    EXPECT_EQ(c.debugger_socket, "/run/dbg.sock");
    EXPECT_EQ(c.game_dir, "games/demo");

    // With no arguments parsing still succeeds, and the switches and the game directory stay
    // unset.
    auto d = parse_command_line({});
    ASSERT_TRUE(d.options);
    EXPECT_FALSE(d.options->headless);
    EXPECT_FALSE(d.options->answer_retry);
    EXPECT_TRUE(d.options->game_dir.empty());
}

TEST(CommandLine, RejectsBadArguments) {
    // Rejected: an unknown answer, a non-numeric or negative run time, a screenshot without a
    // file, with a non-numeric time or with an empty file, an unknown option, a second bare
    // argument and an empty settings directory.
    const std::vector<std::vector<std::string>> bad = {
        {"--answer=maybe"}, {"--run-ms=abc"}, {"--run-ms=-5"}, {"--screenshot=100"}, {"--screenshot=x:a.png"},
        {"--screenshot=5:"}, {"--frobnicate"}, {"a", "b"}, {"--settings-dir="},
    };
    for (const auto& args : bad) {
        // The first argument names the failing case in the test output.
        SCOPED_TRACE(args[0]);
        auto r = parse_command_line(args);
        EXPECT_FALSE(r.options);
        EXPECT_FALSE(r.error.empty());
    }
}

} // namespace
} // namespace tavrin
