// Keyboard, mouse, wheel and controller input as scripts see it: 256 key states with press times
// (indexes 0-127 virtual keys, 128 and above the logical buttons: 130 decide, 131 cancel, 136
// skip, ...), the press counter, the mouse position in picture coordinates, and the skip and auto
// modes. The input hook records window events into the live state; once per scheduler pass the
// live state is copied into the snapshot that scripts read, so one script step sees one
// consistent picture of the input.
//
// Caps lock serves as a skip (or auto play) switch. The engine switches it off at start and when
// cancel ends skipping; a backend cannot toggle the real key (SDL has no way to synthesise it), so
// the engine keeps the switch as the key's state combined with an inversion of its own: the light
// on the keyboard may then disagree, but every press of the key still toggles the switch.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/window.h"
#include "script/syscall.h"
#include "shell/input_joystick.h"
#include "shell/hook_chain.h"

namespace tavrin {

struct Engine;

// The skip and auto modes, shared with the message layer, sound and composition.
struct SkipModes {
    bool read_skip = false;     // skip text already read
    bool forced_skip = false;   // skip all text
    bool auto_play = false;
    bool drawing_free = false;  // forced skip that also suppresses composition
    friend bool operator==(const SkipModes&, const SkipModes&) = default;
};

class Input {
public:
    static constexpr int kKeys = 256;
    static constexpr int kMouseXSlot = 256, kMouseYSlot = 257; // press-time slots of the client position
    static constexpr uint32_t kPressWindow = 60;   // a press older than this is no press
    static constexpr uint32_t kHoldWindow = 15;    // a press this recent counts as held
    static constexpr uint32_t kRepeatGuardMs = 350;
    static constexpr uint32_t kJoystickPollMs = 10;

    explicit Input(Engine& engine);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The input hook for the window hook chain.
    WindowHook hook();

    // Records key, mouse, wheel, focus and controller events. Returns false (not handled) so
    // later hooks see the events too.
    bool handle(const PlatformEvent& event);

    // Takes the snapshot (or clears it while input is disabled for scripts) and the caps-lock
    // state; polls the controller state at most every 10 ms into synthetic key presses.
    void snapshot(uint32_t now);

    // A press of `index` in the snapshot less than 60 ms before `now`; the live press is taken,
    // so the next snapshot no longer has it.
    bool pressed(int index, uint32_t now);
    // `index` held in the snapshot, or pressed less than 15 ms before `now`.
    bool down(int index, uint32_t now) const;
    // The wheel turned up (+1) or down (-1) in the snapshot less than 60 ms before `now`, taken
    // once like a press; 0 when it did not turn. Up wins when both turned.
    int wheel(uint32_t now);

    // The mouse in picture coordinates, as the snapshot has it.
    int32_t mouse_x() const { return snap_mouse_x_; }
    int32_t mouse_y() const { return snap_mouse_y_; }
    bool mouse_active() const { return mouse_active_; }
    bool mouse_tracking() const { return mouse_tracking_; }
    int32_t press_counter() const { return press_counter_; }
    // Changes whenever a press or wheel turn is recorded (the scheduler keeps the clock from
    // running past a fresh press before scripts have seen it).
    uint32_t activity() const { return activity_; }

    // --- Skip and auto modes -----------------------------------------------------------------
    // Whether text is being skipped now (forced or drawing-free skip, read-skip, caps lock).
    bool skipping() const;
    const SkipModes& modes() const { return modes_; }
    void set_skip_mode(int mode);
    // is_auto_mode: the caps-lock switch with CAPSMODE 1, otherwise the auto-play flag.
    bool auto_mode() const;

    // --- Caps lock as the skip switch ----------------------------------------------------------
    bool caps_switch() const;          // live
    bool caps_snapshot() const { return snap_caps_; }
    void set_caps_switch(bool on);

    // --- Flags of the system calls and dialogs ---------------------------------------------------
    // keybd_disable: key events are no longer recorded. Returns whether the keyboard was enabled.
    bool block_keyboard();
    bool keyboard_blocked() const { return keyboard_blocked_; }
    // keybd_enable: clears the block and resets the input state as at start.
    void unblock_keyboard();
    // mouse_disable: snapshots are cleared instead of taken. Returns whether it was already set.
    bool disable_input();
    void enable_input() { input_disabled_ = false; }
    bool input_disabled() const { return input_disabled_; }
    // The dialogs' repeat guard: while it counts down, a second press of the same index within
    // 350 ms of the first is dropped.
    void start_repeat_guard(uint32_t now, uint32_t duration_ms) { repeat_guard_until_ = now + duration_ms; }

    // --- Joystick -------------------------------------------------------------------------------
    // 0 off, 1 the first controller, 2 both. Read once from the settings ("JoyUse" on, the
    // mode from JOYUSE) unless set here first.
    int joystick_mode();
    void set_joystick_mode(int mode) { joystick_mode_ = mode; }
    // Milliseconds until the poll that will send a controller change not yet sent as keys;
    // UINT32_MAX when there is none (the scheduler need not wake up for the joystick).
    uint32_t joystick_due_in(uint32_t now);

    // --- Requests of the command hook -------------------------------------------------------------
    // A pending request (save, load, configuration ...), taken once by the main loop.
    std::optional<int> take_request();
    // Records a request unless that very request is already pending.
    void post_request(int request);

    // Back to the state at start (keybd_enable, engine reset): keys, presses, mouse, wheel.
    void reset();
    // Focus changes: every live key state up.
    void clear_live_states();

    // --- What other layers provide -----------------------------------------------------------------
    // Client position -> picture position; false outside the picture. Default: identity inside
    // the picture size (no window, no scaling).
    std::function<bool(int32_t, int32_t, int32_t&, int32_t&)> to_picture;
    // Picture position -> client position (mouse_move, cursor_clip). Default: identity.
    std::function<void(int32_t, int32_t, int32_t&, int32_t&)> to_client;
    // Whether read-skipping is allowed (the save layer's read marks). Default: not allowed.
    std::function<bool()> read_skip_allowed;
    // Set by the script engine while text must not be skipped.
    bool skip_suppressed = false;

private:
    void key_down(const PlatformEvent& event, uint32_t now);
    void key_up(int code);
    void mouse_button(const PlatformEvent& event, uint32_t now);
    void mouse_position(int32_t x, int32_t y);
    // Records a press of `index` now; false when the repeat guard drops it.
    bool press(int index, uint32_t now);
    void release(int index) { live_down_[static_cast<size_t>(index)] = 0; }
    void modifier_down(int code);
    void modifier_up(int code);
    void poll_joystick(uint32_t now);
    bool shift_held(const PlatformEvent& event) const;

    Engine& engine_;
    SkipModes modes_;

    std::array<uint8_t, kKeys> live_down_{}, snap_down_{};
    std::array<uint32_t, kKeys + 2> live_time_{}, snap_time_{};
    std::array<uint32_t, kKeys> last_press_{}; // for the repeat guard; not taken by pressed()
    std::array<uint32_t, 2> live_wheel_{}, snap_wheel_{}; // up, down
    int32_t press_counter_ = 0;
    uint32_t activity_ = 0;
    int32_t live_mouse_x_ = 0, live_mouse_y_ = 0, snap_mouse_x_ = 0, snap_mouse_y_ = 0;
    bool mouse_active_ = false;
    bool mouse_tracking_ = false;
    int last_key_ = 0;

    bool caps_inverted_ = false; // the engine switched the switch off without the key
    bool snap_caps_ = false;
    bool auto_before_modifier_ = false;
    bool keyboard_blocked_ = false;
    bool input_disabled_ = false;
    uint32_t repeat_guard_until_ = 0;
    bool window_active_ = true;

    std::optional<int> joystick_mode_;
    JoystickState joystick_;
    uint8_t joystick_bits_ = 0; // the directions and buttons last sent as keys
    uint32_t last_joystick_poll_ = 0;

    std::optional<int> pending_request_;
};

std::span<const SysCall> input_syscalls();

} // namespace tavrin
