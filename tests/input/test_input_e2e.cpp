// Scripted input end to end: games compiled with tavrinc, played headless under the virtual clock
// with an --input file, checked by what the scripts wrote.
#include <gtest/gtest.h>

#include <cstdio>

#include "compiler/compiled_game.h"

namespace tavrin::test {
namespace {

struct InputRun {
    ProgramResult compile, play;
    std::string result;
};

// Compiles `body` into the start script (see result_script), writes `input` as the --input file
// (and `settings_ini` as the player settings) and plays the game.
InputRun play_with_input(const std::string& body, const std::string& input, const std::string& functions = {},
                         const std::string& env = {}, const std::string& settings_ini = {}) {
    TempDir game, settings, io;
    std::string folder = game.path().substr(game.path().rfind('/') + 1);
    game.write("fastdata/tavrin.env", "TITLEBAR Input " + folder + "\nSTARTUP start\n" + env);
    game.write("out/.keep", "");
    game.write("scenario/start.tvs", result_script(body, functions));
    io.write("input.txt", input);
    if (!settings_ini.empty()) settings.write("TAVRIN_RUNTIME.ini", settings_ini);
    InputRun run;
    run.compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
    if (run.compile.exit_code != 0) return run;
    std::vector<std::string> args = {"--headless", "--virtual-clock", "--run-ms=20000",
                                     "--settings-dir=" + settings.path(), "--input=" + io.path() + "/input.txt"};
    args.push_back(game.path());
    run.play = run_program("tavrin", args);
    run.result = game.read("out/result.txt");
    return run;
}

TEST(InputEndToEnd, InterruptibleHandlersFollowTheScriptedInput) {
    // Each block waits for ever; the input leaves them one after the other. The times show that
    // the virtual clock stopped at each event instead of running past it.
    const std::string body = R"(
    var _i;
    for (_i = 0; _i < 3; _i++) {
        interruptible {
            wait(-1);
            put("not interrupted");
        } on decide {
            put("decide " + itoa$(timer()));
        } on cancel {
            put("cancel " + itoa$(timer()));
        } on skip {
            put("skip " + itoa$(timer()));
        }
    }
)";
    InputRun run = play_with_input(body,
                                   "# decide, cancel, skip\n"
                                   "500 key down Enter\n"
                                   "520 key up Enter\n"
                                   "1000 mouse down right 100 100\n"
                                   "1010 mouse up right\n"
                                   "1500 mouse down middle\n");
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // The clock starts at 1 and the events are due 500, 1000 and 1500 ms after the start.
    EXPECT_EQ(run.result, "decide 501\ncancel 1001\nskip 1501\n");
}

TEST(InputEndToEnd, QueryCallsSeeTheScriptedKeysAndMouse) {
    const std::string body = R"(
    while (!input_pressed(65)) wait(1);
    puti(timer());
    puti(input_down(65));
    puti(input_down(130));
    while (!input_pressed(130)) wait(1);
    puti(timer());
    puti(mouse_get_x());
    puti(mouse_get_y());
    while (wheel_get() == 0) wait(5);
    puti(timer());
    wait(100);
    puti(input_down(65));
    puti(input_pressed(65));
    keybd_disable();
    wait(300);
    puti(input_pressed(66));
    keybd_enable();
)";
    InputRun run = play_with_input(body,
                                   "300 key down A\n"
                                   "600 mouse move 320 200\n"
                                   "650 mouse down left\n"
                                   "660 mouse up left\n"
                                   "700 wheel down\n"
                                   "790 key up A\n"
                                   "900 key down B\n");
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // Each event is taken in the pass at 1 + its time; the scripts' waits see it in the next
    // pass, 1 ms later (the clock moves on by 1 ms only after fresh input).
    EXPECT_EQ(run.result, "302\n1\n0\n652\n320\n200\n702\n0\n0\n0\n");
}

TEST(InputEndToEnd, FunctionKeysRaiseRequestEvents) {
    const std::string functions = R"(
func on_request(_n) { @requests$ += itoa$(_n) + "@" + itoa$(timer()) + " "; }
)";
    const std::string body = R"(
    event_hook("request_save", &on_request);
    event_hook("request_load", &on_request);
    event_hook("request_help", &on_request);
    event_hook("request_close", &on_request);
    wait(2000);
    put(@requests$);
)";
    InputRun run = play_with_input(body,
                                   "100 key down F2\n"
                                   "200 key down F3\n"
                                   "300 key down F12\n"
                                   "400 key down F9\n"  // no NOCONFIG: nothing
                                   "500 close\n",       // GUIEXITDLG: the game gets request 95
                                   functions, "GUIEXITDLG 1\n");
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    EXPECT_EQ(run.result, "3@101 1@201 98@301 95@501 \n");
}

TEST(InputEndToEnd, ForcedSkipFromF8EndsTheMainThreadsWaits) {
    const std::string body = R"(
    wait(1000);
    puti(timer());
    wait(5000);
    puti(timer());
    puti(is_skipping());
    reset_fast_mode();
    puti(is_skipping());
    wait(1000);
    puti(timer());
)";
    InputRun run = play_with_input(body, "500 key down F8\n");
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // The first wait ends when F8 arrives, the next one at once; without skipping waits wait again.
    // While text is skipped a virtual clock moves on a millisecond each time every thread waits
    // (so that waiting threads and scripted input still come): a millisecond per pass that waits.
    EXPECT_EQ(run.result, "502\n503\n1\n0\n1503\n");
}

// While text is skipped the engine never sleeps; under the virtual clock time must still move
// when every thread waits, or a thread waiting for time would wait for ever.
TEST(InputEndToEnd, ThreadsWaitingForTimeStillWakeWhileSkipping) {
    const std::string functions = R"(
func later() {
    wait(300);
    @woke = timer();
}
)";
    const std::string body = R"(
    @woke = 0;
    thread_create(&later);
    while (@woke == 0) {
        wait_frame();
    }
    puti(is_skipping());
)";
    InputRun run = play_with_input(body, "10 key down F8\n", functions);
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << "the run ended by --run-ms instead: " << run.play.err;
    EXPECT_EQ(run.result, "1\n");
}

TEST(InputEndToEnd, TheJoystickDecidesOnceThePlayerTurnedItOn) {
    const std::string body = R"(
    puti(get_joy_use());
    interruptible {
        wait(-1);
    } on decide {
        put("decide " + itoa$(timer()));
    }
    interruptible {
        wait(-1);
    } on cancel {
        put("cancel " + itoa$(timer()));
    }
)";
    const std::string input = "100 pad down 2\n150 pad up 2\n300 pad down 3 1\n400 pad down 1\n";
    // JOYUSE 2 reads both controllers: the second one's cancel at 300 ends the second block.
    InputRun run = play_with_input(body, input, {}, "JOYUSE 2\n", "JoyUse=1\n");
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // The controller is polled every 10 ms: each change becomes a key within 10 ms of its event.
    int joy = 0, decide = 0, cancel = 0;
    ASSERT_EQ(std::sscanf(run.result.c_str(), "%d\ndecide %d\ncancel %d\n", &joy, &decide, &cancel), 3) << run.result;
    EXPECT_EQ(joy, 2);
    EXPECT_GE(decide, 101);
    EXPECT_LE(decide, 111);
    EXPECT_GE(cancel, 301);
    EXPECT_LE(cancel, 311);

    // Without "JoyUse" in the player settings the controller is not read.
    run = play_with_input(body + "    put(\"never\");\n", input, {}, "JOYUSE 2\n");
    EXPECT_EQ(run.play.exit_code, 2) << run.play.err; // --run-ms ended the endless wait
    EXPECT_EQ(run.result, "0\n");
}

TEST(InputEndToEnd, BadLinesAreReportedAndTheRestPlays) {
    InputRun run = play_with_input("wait(-1);", "# header\n100 key down Entr\n200 close\n");
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err; // the close ended it, not --run-ms
    EXPECT_NE(run.play.err.find("input.txt:2: unknown key \"Entr\""), std::string::npos) << run.play.err;
}

TEST(InputEndToEnd, AMissingInputFileIsAFatalStartError) {
    TempDir game;
    ProgramResult r = run_program("tavrin", {"--headless", "--virtual-clock", "--input=" + game.path() + "/none.txt",
                                             game.path()});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.err.find("cannot read the input file " + game.path() + "/none.txt"), std::string::npos) << r.err;
}

} // namespace
} // namespace tavrin::test
