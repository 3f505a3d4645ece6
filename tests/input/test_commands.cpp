// The command hook: function keys (FNDISABLE, the BREXMENU layout), the requests they post, the
// skip-mode keys, and the window's close.
#include <gtest/gtest.h>

#include "input/input_fixture.h"
#include "shell/commands.h"

namespace tavrin::test {
namespace {

// F(1) is kF1 and the following keys come after it; F(13) is used below for a key past the table.
constexpr int F(int n) { return vk::kF1 + n - 1; }

// A fresh engine per case: environment keys are read once per run.
struct CommandEngine {
    // The environment text is returned for whatever file name is asked for, and distribution mode
    // is set on diag before any key is sent.
    explicit CommandEngine(const std::string& env_text, bool distribution = false) : engine(platform, dir.slash()) {
        engine.environment.read("tavrin.env",
                                [env_text](std::string_view) { return std::optional<std::string>(env_text); });
        engine.diag.set_distribution_mode(distribution);
    }
    bool key(int code, bool repeat = false) {
        PlatformEvent e;
        e.kind = EventKind::KeyDown;
        e.code = code;
        e.repeat = repeat;
        int32_t r = 0;
        return engine.window_hooks.dispatch(e, r);
    }
    TempDir dir;
    TestPlatform platform;
    Engine engine;
};

// A key counts as handled exactly when it posts a request; a request of 0 means take_request finds
// nothing. The same key changes its result with FNDISABLE, NOCONFIG, BREXMENU and distribution
// mode, as the rows show.
TEST(Commands, FunctionKeysPostRequests) {
    struct Case {
        const char* env;
        bool distribution;
        int key;
        int request; // 0: none
    };
    constexpr Case kCases[] = {
        {"", false, F(2), 3},
        {"FNDISABLE 1\n", false, F(2), 0},
        {"FNDISABLE 1\n", false, F(3), 0},
        {"", false, F(3), 1},
        {"", false, F(1), 98},
        {"", false, F(12), 98},
        {"", false, F(9), 0},
        {"NOCONFIG 1\n", false, F(9), 99},
        {"", false, F(4), 0},  // full screen: the window's business
        {"", false, F(10), 0},
        {"", false, F(11), 0}, // development mode: the editor, not a request
        {"", true, F(11), 91},
        {"BREXMENU 1\n", false, F(4), 3},
        {"BREXMENU 1\n", false, F(2), 0}, // full screen in this layout
        {"BREXMENU 1\n", false, F(9), 97},
        {"BREXMENU 1\nNOCONFIG 1\n", false, F(9), 97},
        {"BREXMENU 1\n", false, F(3), 0},
        {"BREXMENU 1\nNOCONFIG 1\n", false, F(3), 99},
        {"BREXMENU 1\n", false, F(5), 1},
        {"BREXMENU 1\n", false, F(1), 98},
        {"BREXMENU 1\n", false, F(12), 0},
        {"BREXMENU 1\nFNDISABLE 1\n", false, F(4), 0},
    };
    // Each row builds its own engine, so one row's environment and pending request never reach the
    // next.
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.env << " F" << (c.key - vk::kF1 + 1));
        CommandEngine ce(c.env, c.distribution);
        EXPECT_EQ(ce.key(c.key), c.request != 0);
        std::optional<int> request = ce.engine.input.take_request();
        EXPECT_EQ(request.value_or(0), c.request);
    }
}

TEST(Commands, TheMenuCommandsStillWorkWithFnDisable) {
    // FNDISABLE stops the keys only; what the menus post is carried out as before.
    CommandEngine ce("FNDISABLE 1\n");
    ce.key(F(2));
    EXPECT_FALSE(ce.engine.input.take_request());
    ce.engine.input.post_request(request::kSave);
    EXPECT_EQ(ce.engine.input.take_request().value_or(0), request::kSave);
}

// Each step checks one thing that keeps a function key from posting: can_save returning false
// stops F2, a repeat stops F3, and so does an open dialog.
TEST(Commands, SavingImpossibleRepeatsAndDialogs) {
    CommandEngine ce("");
    ce.engine.commands.can_save = [] { return false; };
    ce.key(F(2));
    EXPECT_FALSE(ce.engine.input.take_request());
    ce.key(F(3), true); // auto-repeat of a held key
    EXPECT_FALSE(ce.engine.input.take_request());
    ce.engine.commands.dialog_open = true;
    ce.key(F(3));
    EXPECT_FALSE(ce.engine.input.take_request());
    ce.engine.commands.dialog_open = false;
    // Two presses with nothing taken in between.
    ce.key(F(3));
    ce.key(F(3));
    EXPECT_EQ(ce.engine.input.take_request().value_or(0), 1);
    EXPECT_FALSE(ce.engine.input.take_request()); // posted twice, pending once
}

// The three modes exclude each other: each key turns its own mode on and the previous one off.
TEST(Commands, SkipModeKeys) {
    CommandEngine ce("");
    ce.key(F(6));
    EXPECT_TRUE(ce.engine.input.modes().auto_play);
    ce.key(F(7));
    EXPECT_TRUE(ce.engine.input.modes().read_skip);
    EXPECT_FALSE(ce.engine.input.modes().auto_play);
    ce.key(F(8));
    EXPECT_TRUE(ce.engine.input.modes().forced_skip);
    EXPECT_FALSE(ce.engine.input.modes().read_skip);
}

// CAPTUREDISABLE keeps F5 from calling capture_screen; without it one press calls it once.
TEST(Commands, CaptureAndConsoleHooks) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        CommandEngine ce(disabled ? "CAPTUREDISABLE 1\n" : "");
        int captures = 0;
        ce.engine.commands.capture_screen = [&captures] { ++captures; };
        ce.key(F(5));
        EXPECT_EQ(captures, disabled ? 0 : 1);
    }
    // The key below opens the developer console only in Development resource mode.
    for (ResourceMode mode : {ResourceMode::Development, ResourceMode::Distribution}) {
        CommandEngine ce("");
        ce.engine.resource_mode = mode;
        int opened = 0;
        ce.engine.commands.open_developer_console = [&opened] { ++opened; };
        ce.key(0x43);
        EXPECT_EQ(opened, mode == ResourceMode::Development ? 1 : 0);
    }
}

// kFrom[n - 1] is the key of the usual layout that F(n) acts as under BREXMENU, matching
// FunctionKeysPostRequests, where BREXMENU F4 posts what a plain F2 posts; F9's entry is 0.
TEST(Commands, BrexRemapTable) {
    constexpr int kFrom[12] = {F(12), F(4), F(9), F(2), F(3), F(6), F(7), F(8), 0, F(10), F(11), F(10)};
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Commands::brex_function_key(F(n)), kFrom[n - 1]);
    }
    // Codes past the table come back unchanged.
    EXPECT_EQ(Commands::brex_function_key(F(13)), F(13));
}

// With GUIEXITDLG the close is counted as handled and becomes request::kClose for the game.
TEST(Commands, CloseGoesToTheGameWithGuiExitDlg) {
    CommandEngine ce("GUIEXITDLG 1\n");
    PlatformEvent close;
    close.kind = EventKind::Quit;
    int32_t r = 0;
    EXPECT_TRUE(ce.engine.window_hooks.dispatch(close, r));
    EXPECT_EQ(ce.engine.input.take_request().value_or(0), request::kClose);
}

// Without GUIEXITDLG the close ends the run: dispatch throws ExitCalled with code 0, and no
// message box is shown.
TEST(Commands, HeadlessCloseEndsTheRun) {
    CommandEngine ce("");
    PlatformEvent close;
    close.kind = EventKind::Quit;
    int32_t r = 0;
    try {
        ce.engine.window_hooks.dispatch(close, r);
        ADD_FAILURE() << "the close did not end the run";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_TRUE(ce.platform.boxes.empty()); // nobody to ask without a window
}

} // namespace
} // namespace tavrin::test
