// The input system calls run from scripts: mode calls, blocks, the caps switch, the pointer calls
// and the queries over the snapshot.
#include <gtest/gtest.h>

#include "script/syscall_test_util.h"

namespace tavrin::test {
namespace {

// The lambda keeps its own copy of the text, so it can outlive the caller's string. Any path read
// returns that text.
void set_env(ScriptHarness& h, const std::string& text) {
    h.engine->environment.read("tavrin.env", [text](std::string_view) { return std::optional<std::string>(text); });
}

// Each call starts from mode 6, forced and drawing-free skip. set_fast_mode then behaves like mode
// 1, set_auto_mode like mode 3, and reset_fast_mode clears everything. All return 0 in @r.
TEST(InputSyscalls, ModeCalls) {
    struct Case {
        const char* call;
        bool read_skip_allowed;
        int32_t result;
        SkipModes modes; // read-skip, forced, auto, drawing-free after the call
    };
    constexpr Case kCases[] = {
        {"set_fast_mode", false, 0, {false, true, false, false}},
        {"set_fast_mode", true, 0, {true, false, false, false}},
        {"set_auto_mode", false, 0, {false, false, true, false}},
        {"reset_fast_mode", false, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.call << " " << c.read_skip_allowed);
        ScriptHarness h;
        h.engine->input.read_skip_allowed = [&c] { return c.read_skip_allowed; };
        // Starting in mode 6 shows that each call also ends drawing-free skipping.
        h.engine->input.set_skip_mode(6);
        ASSERT_TRUE(run_call(h, c.call, {}));
        EXPECT_EQ(h.global_int("@r"), c.result);
        EXPECT_TRUE(h.engine->input.modes() == c.modes);
    }

    ScriptHarness h;
    ASSERT_TRUE(run_call(h, "is_auto_mode", {}));
    EXPECT_EQ(h.global_int("@r"), 0);
    h.engine->input.set_skip_mode(3);
    ASSERT_TRUE(run_call(h, "is_auto_mode", {}));
    EXPECT_EQ(h.global_int("@r"), 1);
    h.engine->input.set_skip_mode(4);
    // already_read is cleared to show that the skip reported in mode 4 does not depend on read
    // text.
    h.vm().already_read = false;
    ASSERT_TRUE(run_call(h, "is_skipping", {}));
    EXPECT_EQ(h.global_int("@r"), 1);
}

// The caps switch is set and read through scripts. With CAPSMODE 1, is_auto_mode follows it: 1
// while on, 0 once off.
TEST(InputSyscalls, CapsSwitchAndAutoModeWithCapsMode1) {
    ScriptHarness h;
    set_env(h, "CAPSMODE 1\n");
    ASSERT_TRUE(run_call(h, "get_caps_stat", {}));
    EXPECT_EQ(h.global_int("@r"), 0);
    ASSERT_TRUE(run_call(h, "set_caps_stat", {1}));
    ASSERT_TRUE(run_call(h, "get_caps_stat", {}));
    EXPECT_EQ(h.global_int("@r"), 1);
    ASSERT_TRUE(run_call(h, "is_auto_mode", {}));
    EXPECT_EQ(h.global_int("@r"), 1);
    ASSERT_TRUE(run_call(h, "set_caps_stat", {0}));
    ASSERT_TRUE(run_call(h, "is_auto_mode", {}));
    EXPECT_EQ(h.global_int("@r"), 0);
}

// All steps run on one harness, so each call sees the block left by the one before. keybd_disable
// gives 1 when newly set and 0 when already on. mouse_disable gives -1 and 0 in those cases. The
// enable calls give 0.
TEST(InputSyscalls, BlocksReportTheirEarlierState) {
    struct Step {
        const char* call;
        int32_t result;
    };
    constexpr Step kSteps[] = {
        {"keybd_disable", 1}, {"keybd_disable", 0}, {"keybd_enable", 0}, {"keybd_disable", 1},
        {"mouse_disable", -1}, {"mouse_disable", 0}, {"mouse_enable", 0}, {"mouse_disable", -1},
    };
    ScriptHarness h;
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.call);
        ASSERT_TRUE(run_call(h, s.call, {}));
        EXPECT_EQ(h.global_int("@r"), s.result);
    }
}

TEST(InputSyscalls, PointerCalls) {
    ScriptHarness h;
    set_env(h, "CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n");
    // As a window would place a picture shown at twice its size with a 10-pixel border.
    h.engine->input.to_client = [](int32_t x, int32_t y, int32_t& cx, int32_t& cy) { cx = 10 + 2 * x, cy = 10 + 2 * y; };
    ASSERT_TRUE(run_call(h, "mouse_move", {100, 50}));
    EXPECT_EQ(h.platform.pointer_x, 210);
    EXPECT_EQ(h.platform.pointer_y, 110);

    ASSERT_TRUE(run_call(h, "cursor_hide", {}));
    EXPECT_FALSE(h.platform.cursor_shown);
    // With no argument the call hides the cursor. An argument of 0 shows it again.
    ASSERT_TRUE(run_call(h, "cursor_hide", {0}));
    EXPECT_TRUE(h.platform.cursor_shown);

    ASSERT_TRUE(run_call(h, "cursor_clip", {}));
    EXPECT_TRUE(h.platform.mouse_captured);
    EXPECT_EQ(h.platform.confined.x, 10);
    EXPECT_EQ(h.platform.confined.y, 10);
    EXPECT_EQ(h.platform.confined.w, 1279); // from 10 to 10 + 2 * 639, both included
    EXPECT_EQ(h.platform.confined.h, 959);
    ASSERT_TRUE(run_call(h, "cursor_clip", {0}));
    EXPECT_FALSE(h.platform.mouse_captured);
    // Releasing the clip also clears the confined width to 0.
    EXPECT_EQ(h.platform.confined.w, 0);
}

TEST(InputSyscalls, QueriesReadTheSnapshot) {
    ScriptHarness h;
    Input& input = h.engine->input;
    // The clock is fixed, so the snapshot and the queries share one time and no press ages out.
    h.engine->script.clock.fix();
    int32_t r = 0;
    PlatformEvent e;
    e.kind = EventKind::MouseMove;
    e.x = 33, e.y = 44;
    h.engine->window_hooks.dispatch(e, r);
    e.kind = EventKind::KeyDown;
    e.code = vk::kReturn;
    h.engine->window_hooks.dispatch(e, r);
    e.kind = EventKind::Wheel;
    e.code = 1;
    h.engine->window_hooks.dispatch(e, r);
    input.snapshot(h.engine->script.clock.now());
    // The joystick mode is set after the snapshot, yet get_joy_use reports 2, so it is read
    // directly.
    input.set_joystick_mode(2);

    struct Query {
        const char* call;
        std::vector<Arg> args;
        int32_t result;
    };
    const Query kQueries[] = {
        {"input_pressed", {130}, 1}, {"input_pressed", {131}, 0}, {"input_down", {13}, 1}, {"input_down", {27}, 0},
        {"input_down", {-1}, 0},     {"input_pressed", {999}, 0}, {"mouse_get_x", {}, 33}, {"mouse_get_y", {}, 44},
        {"wheel_get", {}, 1},        {"get_joy_use", {}, 2},
    };
    for (const Query& q : kQueries) {
        SCOPED_TRACE(q.call);
        ASSERT_TRUE(run_call(h, q.call, q.args));
        EXPECT_EQ(h.global_int("@r"), q.result);
    }
}

} // namespace
} // namespace tavrin::test
