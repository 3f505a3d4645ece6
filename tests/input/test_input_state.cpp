// The input hook, the snapshot and the queries over it: presses, holds, logical buttons, skip
// modes driven by keys and clicks, the mouse in and outside the picture, blocks and the joystick.
#include <gtest/gtest.h>

#include "input/input_fixture.h"
#include "shell/input_keymap.h"

namespace tavrin::test {
namespace {

using InputState = InputFixture;

// Each age is measured from the same key-down and key-up pair. The raw code 13 and the logical
// decide button must agree: both count at 0 and 59 ms and neither at 60 or 500 ms.
TEST_F(InputState, APressCountsFor60MsAndIsReportedOnce) {
    struct Case {
        uint32_t age;
        bool pressed;
    };
    // The boundary is 59 versus 60 ms. The 500 ms row shows that a press stays gone long after
    // that.
    constexpr Case kCases[] = {{0, true}, {59, true}, {60, false}, {500, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.age);
        // Resetting before each case keeps the previous case's press from being seen under the new
        // age.
        input.reset();
        key(vk::kReturn);
        // The key is let go before the snapshot, so the result depends only on the age of the
        // press and not on the key still being down.
        key(vk::kReturn, false);
        snap();
        // Return is recorded under index 13, the same value the key-map table gives as its own
        // index.
        EXPECT_EQ(input.pressed(13, now() + c.age), c.pressed);
        EXPECT_EQ(input.pressed(button::kDecide, now() + c.age), c.pressed);
    }

    // Taken once: the next snapshot no longer has it, though the key's own press is untouched.
    input.reset();
    key(vk::kSpace);
    snap();
    EXPECT_TRUE(input.pressed(button::kDecide, now()));
    // A second snapshot with no new events drops the logical press, so a script sees one decide
    // per key stroke.
    snap();
    EXPECT_FALSE(input.pressed(button::kDecide, now()));
    // The raw press of Space is not taken away by the snapshot; only its logical press is.
    EXPECT_TRUE(input.pressed(vk::kSpace, now()));
    // Only one key-down has been sent since the reset, so the counter is 1.
    EXPECT_EQ(input.press_counter(), 1);
}

TEST_F(InputState, HoldingEnterKeepsTheKeyAndDecideDown) {
    key(vk::kReturn);
    // After 500 ms the press has aged well past the 60 ms window, but the key is still held.
    advance(500);
    snap();
    EXPECT_TRUE(input.down(13, now()));
    EXPECT_TRUE(input.down(button::kDecide, now()));
    EXPECT_FALSE(input.pressed(button::kDecide, now())); // held, but the press is long past
    key(vk::kReturn, false);
    // The release needs a snapshot before down() turns false: queries read the snapshot, not the
    // live key state.
    snap();
    EXPECT_FALSE(input.down(13, now()));
    EXPECT_FALSE(input.down(button::kDecide, now()));

    // A press released at once still counts as held for 15 ms.
    key(vk::kEscape);
    key(vk::kEscape, false);
    snap();
    // The 15 ms minimum holds even though the key went up before the snapshot. At +14 it is still
    // down, and at +15 it is up.
    EXPECT_TRUE(input.down(button::kCancel, now() + 14));
    EXPECT_FALSE(input.down(button::kCancel, now() + 15));
}

// Each row sends one key. It checks the index the key is recorded under and the single logical
// button in 128..147 it holds. Keys with own -1, such as 0x39 and the key after F1, record nothing
// at all.
TEST_F(InputState, KeyMapFeedsTheLogicalButtons) {
    struct Case {
        int code;
        int own;     // index recorded under its own code, or -1
        int logical; // logical button pressed, or -1
    };
    constexpr Case kCases[] = {
        {vk::kReturn, 13, 130},   {vk::kSpace, 32, 130},       {0x58, 0x58, 130},       {vk::kEscape, 27, 131},
        {0x5A, 0x5A, 131},        {vk::kNumpad0, 96, 131},     {vk::kUp, 38, 132},      {104, 104, 132},
        {vk::kDown, 40, 133},     {vk::kRight, 39, 134},       {100, 100, 134},         {vk::kLeft, 37, 135},
        {102, 102, 135},          {vk::kShift, 16, 136},       {vk::kControl, 17, 136}, {0x41, 0x41, -1},
        {0x39, -1, -1},           {vk::kF1 + 1, -1, -1},       {vk::kPrior, 33, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        input.reset();
        key(c.code);
        snap();
        // With own set to -1, the row checks that the raw code itself stays up.
        EXPECT_EQ(input.down(c.own >= 0 ? c.own : c.code, now()), c.own >= 0);
        // Exactly one logical code may be down, so a key that fed two logical buttons would fail
        // here.
        for (int b = 128; b < 148; ++b) EXPECT_EQ(input.down(b, now()), b == c.logical) << b;
        key(c.code, false);
        snap();
        // All 256 indexes are checked 100 ms after the release, past the 15 ms hold, so no key
        // leaves anything behind.
        for (int b = 0; b < 256; ++b) EXPECT_FALSE(input.down(b, now() + 100)) << b;
        // Shift and Control change the skip modes while held (see the modifier test), so the mode
        // is put back to 0 before the next row.
        input.set_skip_mode(0);
    }
}

// Besides its own logical code (128 or 129), Tab also presses the code Left gives in the key-map
// table (135). Shift+Tab presses the one Right gives (134).
TEST_F(InputState, TabAndShiftTab) {
    struct Case {
        const char* how;
        bool shift_key;
        uint16_t modifiers;
        int tab, direction;
    };
    constexpr Case kCases[] = {
        {"Tab", false, 0, 128, 135},
        {"Shift+Tab by modifier", false, kModShift, 129, 134},
        {"Shift+Tab by the held key", true, 0, 129, 134},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        input.reset();
        // In the third row the modifier field is 0, so Shift must be seen from the key already
        // being held.
        if (c.shift_key) key(vk::kShift);
        key(vk::kTab, true, c.modifiers);
        snap();
        EXPECT_TRUE(input.pressed(vk::kTab, now()));
        // Only the four codes that Tab or Shift+Tab can produce are checked. Exactly the row's
        // pair must be pressed.
        for (int b : {128, 129, 134, 135}) EXPECT_EQ(input.pressed(b, now()), b == c.tab || b == c.direction) << b;
        key(vk::kTab, false);
        if (c.shift_key) key(vk::kShift, false);
        snap();
        // Code 9 is Tab's own index. It must be up too once both keys are released.
        for (int b : {9, 128, 129, 134, 135}) EXPECT_FALSE(input.down(b, now() + 100)) << b;
    }
}

// Each row sets a start mode, then the mode under test. Mode 1 gives read skip only when allowed,
// otherwise forced skip. Mode 5 gives read skip only with BREXMENU set, whatever the read-skip
// permission. Mode 8 keeps auto play on from mode 3 but clears everything from 6 or 2. Modes 7 and
// -1 clear all.
TEST_F(InputState, SkipModeTable) {
    struct Case {
        int mode;
        bool read_skip_allowed;
        bool brex;
        int start_mode;
        SkipModes expected; // read-skip, forced skip, auto play, drawing-free
    };
    constexpr Case kCases[] = {
        {0, false, false, 6, {}},
        {1, true, false, 3, {true, false, false, false}},
        {1, false, false, 3, {false, true, false, false}},
        {2, false, false, 4, {true, false, false, false}},
        {3, false, false, 2, {false, false, true, false}},
        {4, false, false, 2, {false, true, false, false}},
        {5, true, false, 0, {false, true, false, false}},
        {5, true, true, 0, {true, false, false, false}},
        {5, true, true, 6, {true, false, false, false}},
        {6, false, false, 3, {false, true, false, true}},
        {8, false, false, 3, {false, false, true, false}},
        {8, false, false, 6, {}},
        {8, false, false, 2, {}},
        {7, false, false, 3, {}},
        {-1, false, false, 4, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.start_mode);
        // Each row gets its own platform, directory and engine, so the BREXMENU setting read in
        // one row cannot carry into the next.
        TestPlatform p;
        TempDir d;
        Engine e(p, d.slash());
        if (c.brex)
            e.environment.read("tavrin.env", [](std::string_view) { return std::optional<std::string>("BREXMENU 1\n"); });
        e.input.read_skip_allowed = [&c] { return c.read_skip_allowed; };
        // The start mode matters only for the modes that react to what is already on, such as 8.
        e.input.set_skip_mode(c.start_mode);
        e.input.set_skip_mode(c.mode);
        EXPECT_EQ(e.input.modes().read_skip, c.expected.read_skip);
        EXPECT_EQ(e.input.modes().forced_skip, c.expected.forced_skip);
        EXPECT_EQ(e.input.modes().auto_play, c.expected.auto_play);
        EXPECT_EQ(e.input.modes().drawing_free, c.expected.drawing_free);
    }
}

TEST_F(InputState, ClicksStopSkipping) {
    // Left click: skipping stops (mode 8), auto play stays; right click: everything stops.
    struct Case {
        int start_mode;
        int button;
        SkipModes expected;
    };
    constexpr Case kCases[] = {
        {2, kMouseLeft, {false, false, false, false}}, {3, kMouseLeft, {false, false, true, false}},
        {4, kMouseLeft, {false, false, false, false}}, {3, kMouseRight, {}},
        {2, kMouseRight, {}},                          {3, kMouseMiddle, {false, false, true, false}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.start_mode << " button " << c.button);
        input.set_skip_mode(c.start_mode);
        mouse(EventKind::MouseDown, c.button, 10, 10);
        // The mouse is captured while a button is down and let go on the button's release.
        EXPECT_TRUE(platform.mouse_captured);
        mouse(EventKind::MouseUp, c.button, 10, 10);
        EXPECT_FALSE(platform.mouse_captured);
        // The whole SkipModes value is compared at once. An empty expected value means every mode
        // is off.
        EXPECT_TRUE(input.modes() == c.expected);
    }
}

TEST_F(InputState, HeldModifiersDriveSkipping) {
    // No snapshot is taken in this test: the skip modes change as soon as each key event is
    // handled.
    input.set_skip_mode(3); // auto play on
    key(vk::kShift);
    // While Shift is held, read skip takes the place of auto play. On release, auto play comes
    // back.
    EXPECT_TRUE(input.modes().read_skip);
    EXPECT_FALSE(input.modes().auto_play);
    key(vk::kShift, true, kModShift, true); // auto-repeat must not forget the auto play
    key(vk::kShift, false);
    EXPECT_TRUE(input.modes().auto_play);
    EXPECT_FALSE(input.modes().read_skip);

    key(vk::kControl);
    // Control does the same with forced skip, and its release again restores auto play.
    EXPECT_TRUE(input.modes().forced_skip);
    key(vk::kControl, false);
    EXPECT_TRUE(input.modes().auto_play);
    EXPECT_FALSE(input.modes().forced_skip);

    // A held modifier does nothing to a drawing-free skip.
    input.set_skip_mode(6);
    key(vk::kShift);
    key(vk::kReturn);
    key(vk::kShift, false);
    // Drawing-free skipping from mode 6 outlasts Shift, even with Return pressed during the hold.
    EXPECT_TRUE(input.modes().drawing_free);
}

TEST_F(InputState, CtrlKeyDefMakesCtrlReadSkip) {
    // With CTRLKEYDEF 1, Control gives read skip instead of forced skip, here with read skip
    // allowed.
    env("CTRLKEYDEF 1\n");
    input.read_skip_allowed = [] { return true; };
    key(vk::kControl);
    EXPECT_TRUE(input.modes().read_skip);
    EXPECT_FALSE(input.modes().forced_skip);
}

TEST_F(InputState, MouseOutsideThePictureReleasesTheButtons) {
    env("CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n");
    // The point 320,200 lies inside the 640 by 480 picture, so it becomes the stored position.
    mouse(EventKind::MouseMove, 0, 320, 200);
    mouse(EventKind::MouseDown, kMouseRight, 320, 200);
    mouse(EventKind::MouseDown, kMouseMiddle, 320, 200);
    key(vk::kReturn);
    snap();
    EXPECT_EQ(input.mouse_x(), 320);
    EXPECT_EQ(input.mouse_y(), 200);
    // The keyboard event was the last input, so the mouse is not the active device.
    EXPECT_TRUE(input.mouse_active() == false); // the key came last
    for (int b : {130, 131, 136}) EXPECT_TRUE(input.down(b, now() + 100)) << b;

    // Into the border: decide, cancel and skip let go; the position stays the last one inside.
    mouse(EventKind::MouseMove, 0, 700, 200);
    snap();
    for (int b : {130, 131, 136}) EXPECT_FALSE(input.down(b, now() + 100)) << b;
    EXPECT_TRUE(input.down(13, now() + 100));
    EXPECT_EQ(input.mouse_x(), 320);
    EXPECT_TRUE(input.mouse_active());

    // A click in the border is a press, let go at once: never held.
    mouse(EventKind::MouseDown, kMouseLeft, 700, 10);
    snap();
    // The border click shows up as a press for this snapshot, but it is never held, even for the
    // 15 ms minimum.
    EXPECT_FALSE(input.down(button::kDecide, now() + 100));
    EXPECT_TRUE(input.pressed(button::kDecide, now()));
}

TEST_F(InputState, FocusChangesClearHeldKeys) {
    key(0x41);
    mouse(EventKind::MouseDown, kMouseLeft, 5, 5);
    PlatformEvent lost;
    lost.kind = EventKind::FocusLost;
    // Losing focus drops both the held key 0x41 and the held left button. The next snapshot shows
    // neither.
    send(lost);
    snap();
    EXPECT_FALSE(input.down(0x41, now() + 100));
    EXPECT_FALSE(input.down(button::kDecide, now() + 100));
}

TEST_F(InputState, BlockedKeyboardAndDisabledInput) {
    // The first call reports true and a repeat call false, so a caller can tell whether it set the
    // block itself.
    EXPECT_TRUE(input.block_keyboard());
    EXPECT_FALSE(input.block_keyboard());
    EXPECT_TRUE(key(vk::kMenu)); // Alt is swallowed
    key(vk::kReturn);
    snap();
    // Return sent while the keyboard is blocked is not recorded, so no press is seen.
    EXPECT_FALSE(input.pressed(13, now()));
    // The release of Alt is swallowed as well, so no unmatched key-up gets through.
    EXPECT_TRUE(key(vk::kMenu, false)); // the release too
    input.unblock_keyboard();
    // After unblocking, key() returns false for Alt: the event is no longer swallowed.
    EXPECT_FALSE(key(vk::kMenu));
    key(vk::kReturn);
    snap();
    EXPECT_TRUE(input.down(13, now()));

    // disable_input returns false on the first call and true once input is already disabled, the
    // reverse of block_keyboard.
    EXPECT_FALSE(input.disable_input());
    EXPECT_TRUE(input.disable_input());
    mouse(EventKind::MouseMove, 0, 50, 60);
    snap();
    EXPECT_FALSE(input.down(13, now()));
    // While input is disabled, the snapshot shows neither the held Return nor the mouse move. The
    // position stays at 0.
    EXPECT_EQ(input.mouse_x(), 0);
    input.enable_input();
    snap();
    EXPECT_TRUE(input.down(13, now()));
    // After enabling, the next snapshot shows the Return still held and the move to 50 sent while
    // disabled.
    EXPECT_EQ(input.mouse_x(), 50);
}

TEST_F(InputState, RepeatGuardDropsAQuickSecondPress) {
    // The guard runs for 1000 ms from now.
    input.start_repeat_guard(now(), 1000);
    key(vk::kReturn);
    key(vk::kReturn, false);
    advance(349);
    // 349 ms after the first press and release, the second press is dropped and the counter stays
    // at 1.
    key(vk::kReturn);
    EXPECT_EQ(input.press_counter(), 1);
    key(vk::kReturn, false);
    advance(1);
    key(vk::kReturn);
    // At 350 ms the press counts, giving 2.
    EXPECT_EQ(input.press_counter(), 2);
    // Once the guard has run out, quick presses count again.
    advance(1000);
    key(vk::kReturn);
    key(vk::kReturn);
    // At 1350 ms the guard has ended. Two key-downs with no release in between both count, giving
    // 4.
    EXPECT_EQ(input.press_counter(), 4);
}

TEST_F(InputState, WheelTurnsAreTakenOnce) {
    PlatformEvent w;
    w.kind = EventKind::Wheel;
    w.code = -1;
    send(w);
    snap();
    // The turn is read 10 ms after the snapshot, inside the window, and reports -1.
    EXPECT_EQ(input.wheel(now() + 10), -1);
    snap();
    // The next snapshot no longer holds the turn, so it is read once only.
    EXPECT_EQ(input.wheel(now()), 0);
    w.code = 1;
    send(w);
    snap();
    // At 60 ms old the turn is no longer reported, the same limit as a key press.
    EXPECT_EQ(input.wheel(now() + 60), 0); // too old
}

TEST_F(InputState, CapsLockIsTheSkipSwitch) {
    platform.set_caps_lock(true);
    // Engaged since before the start: the engine's switch starts off anyway.
    TempDir d;
    // A separate engine is built after caps lock is set, so the lock is already on when the engine
    // starts.
    Engine e(platform, d.slash());
    e.script.clock.set_virtual(true);
    // The clock is virtual and fixed, so every snapshot below uses the same time.
    e.script.clock.fix();
    e.input.snapshot(e.script.clock.now());
    EXPECT_FALSE(e.input.caps_snapshot());
    e.input.set_caps_switch(true);
    EXPECT_TRUE(e.input.caps_snapshot());

    // CAPSMODE 0: the switch skips read text; cancel ends it and switches it off.
    e.script.already_read = true;
    e.input.snapshot(e.script.clock.now());
    EXPECT_TRUE(e.input.skipping());
    e.script.already_read = false;
    // skipping() reads already_read when called. Clearing it stops the skip without a new
    // snapshot.
    EXPECT_FALSE(e.input.skipping());
    e.script.already_read = true;
    PlatformEvent esc;
    esc.kind = EventKind::KeyDown;
    esc.code = vk::kEscape;
    int32_t r = 0;
    // Escape goes through the window hooks, as a real key event would, not through a test helper.
    e.window_hooks.dispatch(esc, r);
    e.input.snapshot(e.script.clock.now());
    EXPECT_FALSE(e.input.caps_switch());
    EXPECT_FALSE(e.input.skipping());
    EXPECT_TRUE(platform.caps_lock_on()); // the real key stays as it is

    // The key still toggles the switch.
    platform.set_caps_lock(false);
    // Turning the platform key off flips the switch back on. The switch follows changes of the
    // key, not its level.
    EXPECT_TRUE(e.input.caps_switch());
    e.input.skip_suppressed = true;
    e.input.snapshot(e.script.clock.now());
    // skip_suppressed stops skipping even though already_read is still true.
    EXPECT_FALSE(e.input.skipping());
}

TEST_F(InputState, CapsModeOneMeansAutoPlay) {
    env("CAPSMODE 1\n");
    input.set_caps_switch(true);
    snap();
    // With CAPSMODE 1 the switch makes auto_mode() true without setting the auto-play skip mode.
    EXPECT_TRUE(input.auto_mode());
    EXPECT_FALSE(input.modes().auto_play);
    engine.script.already_read = true;
    // Nor does it skip text already read, unlike CAPSMODE 0.
    EXPECT_FALSE(input.skipping());
    input.set_caps_switch(false);
    EXPECT_FALSE(input.auto_mode());
}

TEST_F(InputState, JoystickBecomesArrowEscAndEnter) {
    // Mode 1 reads only the first controller.
    input.set_joystick_mode(1);
    struct Case {
        EventKind kind;
        int32_t code, value, pad;
        int expected_key; // held after the poll, or -1 for nothing
    };
    constexpr Case kCases[] = {
        {EventKind::ControllerAxis, 0, 10921, 0, vk::kLeft},   {EventKind::ControllerAxis, 0, 10922, 0, -1},
        {EventKind::ControllerAxis, 0, 54612, 0, -1},          {EventKind::ControllerAxis, 0, 54613, 0, vk::kRight},
        {EventKind::ControllerAxis, 1, 0, 0, vk::kUp},          {EventKind::ControllerAxis, 1, 65535, 0, vk::kDown},
        {EventKind::ControllerDown, 1, 0, 0, vk::kEscape},      {EventKind::ControllerDown, 3, 0, 0, vk::kEscape},
        {EventKind::ControllerDown, 2, 0, 0, vk::kReturn},      {EventKind::ControllerDown, 4, 0, 0, vk::kReturn},
        {EventKind::ControllerDown, 2, 0, 1, -1}, // the second controller is read in mode 2 only
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " value " << c.value << " pad " << c.pad);
        // Each event is followed by 10 ms and a snapshot, which is enough for a poll to turn it
        // into a key.
        pad(c.kind, c.code, c.value, c.pad);
        advance(10);
        snap();
        for (int k : {vk::kLeft, vk::kRight, vk::kUp, vk::kDown, vk::kEscape, vk::kReturn})
            EXPECT_EQ(input.down(k, now() + 100), k == c.expected_key) << k;
        // Escape from the pad also holds cancel, and Return holds decide, as from the keyboard.
        EXPECT_EQ(input.down(button::kCancel, now() + 100), c.expected_key == vk::kEscape);
        EXPECT_EQ(input.down(button::kDecide, now() + 100), c.expected_key == vk::kReturn);
        // Back to rest: the key is released by the next poll.
        pad(c.kind == EventKind::ControllerDown ? EventKind::ControllerUp : c.kind, c.code, 32768, c.pad);
        advance(10);
        snap();
        for (int k : {vk::kLeft, vk::kRight, vk::kUp, vk::kDown, vk::kEscape, vk::kReturn})
            EXPECT_FALSE(input.down(k, now() + 100)) << k;
    }

    // Mode 2 reads both; polls come at most every 10 ms; nothing is sent while inactive.
    input.set_joystick_mode(2);
    advance(10);
    snap();
    pad(EventKind::ControllerDown, 2, 0, 1);
    advance(5);
    snap();
    // Only 5 ms have passed since the last poll, so the second controller's button is not seen
    // yet.
    EXPECT_FALSE(input.down(vk::kReturn, now() + 100));
    advance(5);
    snap();
    // Another 5 ms makes 10, and the poll turns it into Return.
    EXPECT_TRUE(input.down(vk::kReturn, now() + 100));
    PlatformEvent lost;
    lost.kind = EventKind::FocusLost;
    send(lost);
    pad(EventKind::ControllerDown, 1, 0, 0);
    advance(20);
    snap();
    // Without focus, 20 ms give no poll, and the button pressed meanwhile stays unseen.
    EXPECT_FALSE(input.down(vk::kEscape, now() + 100));
    PlatformEvent gained;
    gained.kind = EventKind::FocusGained;
    send(gained);
    advance(10);
    snap();
    // The first poll after focus returns picks up the button still held.
    EXPECT_TRUE(input.down(vk::kEscape, now() + 100));
}

TEST_F(InputState, JoystickModeComesFromTheSettings) {
    env("JOYUSE 2\n");
    EXPECT_EQ(input.joystick_mode(), 0); // "JoyUse" is off in a store without a file
    input.set_joystick_mode(1);
    // The setter overrides the value read from the settings.
    EXPECT_EQ(input.joystick_mode(), 1);
}

} // namespace
} // namespace tavrin::test
