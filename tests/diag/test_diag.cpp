// Error reports, the debug log and the headless message boxes.
#include <gtest/gtest.h>

#include "diag/diag.h"
#include "platform/text_encoding.h"
#include "support/test_platform.h"

namespace tavrin {
namespace {

using test::ExitCalled;
using test::TempDir;
using test::TestPlatform;

// Frames are written as "NAME(line)" joined by '.', followed by " : " and the message, and with no
// frames the message stands alone. From four frames on, a line break precedes the message. With
// five frames the second is dropped, keeping the first and the last three.
TEST(DiagFormat, PositionPrefixNamesUpToFourFrames) {
    std::vector<ScriptFrame> f = {{"START.TVO", 1}, {"A.TVO", 2}, {"B.TVO", 3}, {"C.TVO", 4}, {"D.TVO", 5}};
    struct Case {
        size_t depth;
        const char* expected;
    } cases[] = {
        {0, "msg"},
        {1, "START.TVO(1) : msg"},
        {2, "START.TVO(1).A.TVO(2) : msg"},
        {3, "START.TVO(1).A.TVO(2).B.TVO(3) : msg"},
        {4, "START.TVO(1).A.TVO(2).B.TVO(3).C.TVO(4) : \nmsg"},
        {5, "START.TVO(1).B.TVO(3).C.TVO(4).D.TVO(5) : \nmsg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        std::vector<ScriptFrame> frames(f.begin(), f.begin() + c.depth);
        EXPECT_EQ(Diag::position_prefix(frames, "msg"), c.expected);
    }
    // An object name cannot inject printf directives into the report.
    EXPECT_EQ(Diag::position_prefix({{"%S.TVO", 7}}, "m"), "%%S.TVO(7) : m");
}

// tm_year counts from 1900 and tm_mon from 0, so 115/6/2 prints as "150702", followed by "_" and
// the hour and minute "0023".
TEST(DiagFormat, LogLineStartsWithDateAndTime) {
    std::tm t{};
    t.tm_year = 115;
    t.tm_mon = 6;
    t.tm_mday = 2;
    t.tm_hour = 0;
    t.tm_min = 23;
    EXPECT_EQ(Diag::format_log_line(t, "hello"), "150702_0023 hello\n");
}

// Each argument is written with a trailing space: ints as plain numbers, floats with six decimals,
// arrays as a bracketed tag. A newline follows, then the frames innermost first, lower-cased and
// shown with .tvs, then a dashed rule.
TEST(DiagFormat, DebugoutTextListsArgumentsStackAndRule) {
    std::vector<DebugoutArg> args(6);
    args[0].kind = DebugoutArg::Kind::Int, args[0].int_value = -5;
    args[1].kind = DebugoutArg::Kind::Float, args[1].float_value = 1.5f;
    args[2].kind = DebugoutArg::Kind::String, args[2].text = "text";
    args[3].kind = DebugoutArg::Kind::IntArray;
    args[4].kind = DebugoutArg::Kind::FloatArray;
    args[5].kind = DebugoutArg::Kind::StringArray;
    std::string text = Diag::format_debugout(args, {{"START.TVO", 10}, {"SUB.TVO", 20}});
    EXPECT_EQ(text, "-5 1.500000 text [INT_ARRAY] [FIXED_ARRAY] [STRING_ARRAY] \nsub.tvs(20)\nstart.tvs(10)\n"
                    "-------------------");
}

class DiagTest : public ::testing::Test {
protected:
    // script_frames is a callback, so each report uses whatever `frames` holds at that moment.
    DiagTest() : diag(platform) {
        diag.set_log_folder(dir.slash());
        diag.script_frames = [this] { return frames; };
    }
    std::string log() const { return dir.read("debugout.log"); }

    TempDir dir;
    // The constructor flag picks the answer boxes get. This true one returns to the caller, while
    // the false one in CancelRunsTheExitHookAndEndsWithMinusOne exits.
    TestPlatform platform{true};
    Diag diag;
    std::vector<ScriptFrame> frames{{"START.TVO", 12}};
};

TEST_F(DiagTest, ScriptErrorLogsAndShowsThePrefixedReport) {
    int skip_left = 0, watch = 0;
    diag.leave_skip_mode = [&] { ++skip_left; };
    diag.refresh_watch_line = [&] { ++watch; };
    // One script_error formats printf-style, adds the position prefix, shows one box and logs the
    // same text after a timestamp. It also calls leave_skip_mode and refresh_watch_line once each.
    diag.script_error("grp_load : page %d is not valid (%s)", 7, "x");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0], "START.TVO(12) : grp_load : page 7 is not valid (x)");
    std::string line = log();
    // The timestamp takes the first 11 characters with '_' at index 6. Only that fixed layout is
    // checked because the real clock is used.
    EXPECT_EQ(line.substr(11), " START.TVO(12) : grp_load : page 7 is not valid (x)\n");
    EXPECT_EQ(line[6], '_');
    EXPECT_EQ(skip_left, 1);
    EXPECT_EQ(watch, 1);

    diag.script_log("only %s", "logged");
    EXPECT_EQ(platform.boxes.size(), 1u);
    EXPECT_NE(log().find("START.TVO(12) : only logged\n"), std::string::npos);
}

TEST_F(DiagTest, DistributionModeIsSilent) {
    // Distribution mode silences the box and the log for script_error, script_log and debug_log,
    // but error_box still shows.
    diag.set_distribution_mode(true);
    diag.script_error("nothing %d", 1);
    diag.script_log("nothing");
    diag.debug_log("nothing");
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(log(), "");
    diag.error_box("resource problems are still shown");
    EXPECT_EQ(platform.boxes.size(), 1u);
}

TEST_F(DiagTest, CancelRunsTheExitHookAndEndsWithMinusOne) {
    TestPlatform cancelling(false);
    Diag d(cancelling);
    int hook_runs = 0;
    d.exit_hook = [&] { ++hook_runs; };
    try {
        // The test platform's exit surfaces as ExitCalled carrying the code. The exit hook has to
        // have run once before that.
        d.error_box("fatal %s", "x");
        FAIL() << "error_box returned after Cancel";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, -1);
    }
    EXPECT_EQ(hook_runs, 1);
    // Retry returns to the caller.
    diag.error_box("retry me");
    EXPECT_EQ(platform.boxes.back(), "retry me");
}

TEST_F(DiagTest, ClipboardAppendsOnlyAfterTheEnginesOwnText) {
    // Each error_box replaces the clipboard text, except directly after debugout_box has set the
    // mark. Then it appends, and it clears the mark so the next box replaces again.
    diag.error_box("first");
    EXPECT_EQ(platform.clipboard_text(), "first");
    diag.error_box("second");
    EXPECT_EQ(platform.clipboard_text(), "second"); // a box after a box replaces

    DebugoutArg a;
    a.kind = DebugoutArg::Kind::String;
    a.text = "dbg";
    diag.debugout_box({a});
    EXPECT_TRUE(diag.clipboard_mark());
    std::string dbg = platform.clipboard_text();
    EXPECT_EQ(dbg.rfind("dbg ", 0), 0u);
    diag.error_box("third");
    EXPECT_EQ(platform.clipboard_text(), dbg + "third"); // appended after debugout's box
    EXPECT_FALSE(diag.clipboard_mark());
    diag.error_box("fourth");
    EXPECT_EQ(platform.clipboard_text(), "fourth");
}

TEST_F(DiagTest, BoxTextIsCutWithoutSplittingACharacter) {
    std::string long_text(5000, 'a');
    diag.error_box("%s", long_text.c_str());
    // A two-byte character whose second byte would fall past the cut is dropped whole rather than
    // split.
    EXPECT_EQ(platform.boxes.back().size(), Diag::kBoxTextLimit - 1);

    std::string kana(4094, 'a');
    kana += "\x82\xA0"; // a double-byte character straddling the limit
    diag.error_box("%s", kana.c_str());
    EXPECT_EQ(platform.boxes.back(), std::string(4094, 'a'));
}

TEST(HeadlessBoxes, WritesUtf8ToStandardErrorAndStopsEndlessRetries) {
    std::FILE* out = std::tmpfile();
    HeadlessPlatform p(true, out);
    // The text is converted to CP932 first, so the check on the output also proves it is turned
    // back into UTF-8 on the way out.
    std::string sjis_text = *utf8_to_cp932("ファイルが見つかりません");
    // The same Retry/Cancel text answers Retry kMaxRetriesOfSameText times, then Cancel.
    for (int i = 0; i < HeadlessPlatform::kMaxRetriesOfSameText; ++i)
        EXPECT_EQ(p.message_box("c", sjis_text, BoxButtons::RetryCancel, BoxIcon::Error), BoxAnswer::Retry);
    EXPECT_EQ(p.message_box("c", sjis_text, BoxButtons::RetryCancel, BoxIcon::Error), BoxAnswer::Cancel);
    // Another text starts a new count; OK boxes just continue.
    EXPECT_EQ(p.message_box("c", "other", BoxButtons::RetryCancel, BoxIcon::Error), BoxAnswer::Retry);
    EXPECT_EQ(p.message_box("c", "note", BoxButtons::Ok, BoxIcon::Error), BoxAnswer::Ok);

    // The writes leave the stream position at the end, so it is rewound before reading.
    std::rewind(out);
    std::string written = test::read_all(out);
    std::fclose(out);
    EXPECT_EQ(written.rfind("box: ファイルが見つかりません\n", 0), 0u);
    EXPECT_NE(written.find("box: note\n"), std::string::npos);

    // A platform built with false answers Cancel for Retry/Cancel boxes and No for Yes/No boxes.
    HeadlessPlatform cancelling(false, std::tmpfile());
    EXPECT_EQ(cancelling.message_box("c", "t", BoxButtons::RetryCancel, BoxIcon::Error), BoxAnswer::Cancel);
    EXPECT_EQ(cancelling.message_box("c", "t", BoxButtons::YesNo, BoxIcon::Error), BoxAnswer::No);
}

} // namespace
} // namespace tavrin
