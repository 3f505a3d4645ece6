/*
 * Turns window events into live key, mouse and wheel state, and turns modifier, decide and cancel
 * presses into skip-mode changes. handle, reached through the hook chain, sends keys to key_down
 * and key_up and buttons to mouse_button and mouse_position; these set live_down_ and the press
 * times through press and release. snapshot copies the live arrays into the snap arrays that
 * pressed, down and wheel read. pressed and wheel zero the live time of a press they accept, so
 * the next snapshot no longer carries it. Controller changes are polled from snapshot and fed back
 * through handle as synthetic key events.
 */
#include "shell/input.h"

#include "config/settings_values.h"
#include "engine.h"
#include "shell/input_keymap.h"

namespace tavrin {

namespace {

// True when `t` is a recorded time (non-zero) less than `window` ms before `now`.
bool recent(uint32_t t, uint32_t now, uint32_t window) { return t != 0 && now - t < window; }

// Shift, Ctrl and Caps Lock carry only the skip flag, so they leave the mouse active.
constexpr uint16_t kClearsMouseActive = kKeyDecide | kKeyCancel | kKeyUp | kKeyDown | kKeyRight | kKeyLeft;

} // namespace

Input::Input(Engine& engine) : engine_(engine) {
    // An engaged caps lock is switched off at start.
    caps_inverted_ = engine_.platform.caps_lock_on();
    // The default keeps client coordinates and accepts only points inside the client size: a
    // 640x480 client accepts (639, 479) but not (640, 0).
    to_picture = [this](int32_t x, int32_t y, int32_t& px, int32_t& py) {
        px = x, py = y;
        return x >= 0 && y >= 0 && x < engine_.environment.client_width() && y < engine_.environment.client_height();
    };
    to_client = [](int32_t x, int32_t y, int32_t& cx, int32_t& cy) { cx = x, cy = y; };
    // With read-skip refused, modes 1 and 5 always become forced skip until another layer replaces
    // this.
    read_skip_allowed = [] { return false; };
}

WindowHook Input::hook() {
    return WindowHook{[](void* context, const PlatformEvent& event, int32_t& result) {
                          // Input never gives the event's sender a value.
                          result = 0;
                          return static_cast<Input*>(context)->handle(event);
                      },
                      this};
}

// =============================================================================================
// [SECTION] The input hook
// =============================================================================================

bool Input::handle(const PlatformEvent& event) {
    uint32_t now = engine_.script.clock.now();
    if (now == 0) now = 1; // 0 means "no press"
    switch (event.kind) {
    // Only live_down_ is cleared; press times stay, so a press just before the focus change can
    // still be read by pressed(). window_active_ also gates the controller poll.
    case EventKind::FocusGained:
    case EventKind::FocusLost:
        window_active_ = event.kind == EventKind::FocusGained;
        clear_live_states();
        return false;
    case EventKind::KeyDown:
    case EventKind::KeyUp:
        // Codes outside 0 to 255 would index past kKeyMap and the live arrays.
        if (event.code < 0 || event.code >= kKeys) return false;
        if (event.kind == EventKind::KeyDown)
            key_down(event, now);
        else
            key_up(event.code);
        // Alt is swallowed while the keyboard is blocked (no menu by keyboard then).
        return keyboard_blocked_ && event.code == vk::kMenu;
    case EventKind::MouseMove:
        mouse_tracking_ = true; // the leave notification is asked for once
        mouse_active_ = true;
        // A move outside the picture also lets decide, cancel and skip go.
        mouse_position(event.x, event.y);
        return false;
    case EventKind::MouseDown:
    case EventKind::MouseUp:
        mouse_button(event, now);
        mouse_position(event.x, event.y);
        return false;
    case EventKind::MouseLeave:
        mouse_tracking_ = false;
        return false;
    case EventKind::Wheel:
        // Positive turns are stored in the up slot (0), negative ones in the down slot (1).
        if (event.code == 0) return false;
        live_wheel_[event.code > 0 ? 0 : 1] = now;
        ++activity_;
        return false;
    case EventKind::ControllerAxis:
    case EventKind::ControllerDown:
    case EventKind::ControllerUp:
        joystick_.apply(event); // read by the next poll
        return false;
    default:
        return false;
    }
}

bool Input::shift_held(const PlatformEvent& event) const {
    // Either source counts, so Tab sees Shift even when the event carries no modifier bits.
    return (event.modifiers & kModShift) != 0 || live_down_[vk::kShift] != 0;
}

void Input::key_down(const PlatformEvent& event, uint32_t now) {
    int code = event.code;
    last_key_ = code;
    // Auto-repeat of a held modifier must not overwrite what it remembered on the first press.
    if (!event.repeat) modifier_down(code);
    uint16_t flags = kKeyMap[static_cast<size_t>(code)];
    if (flags & kClearsMouseActive) mouse_active_ = false;
    // A blocked keyboard still updates last_key_, mouse_active_ and the modifier skip modes, but
    // records no press and changes no mode through decide or cancel.
    if (keyboard_blocked_) return;

    // During drawing-free skip, keyboard decide and cancel leave the mode alone. Decide (mode 8)
    // stops read and forced skip but keeps auto play. Cancel (mode 0) turns everything off.
    if (!modes_.drawing_free) {
        if (flags & kKeyDecide) set_skip_mode(8);
        if (flags & kKeyCancel) {
            bool was_skipping = modes_.read_skip || modes_.forced_skip || caps_switch();
            set_skip_mode(0);
            // The caps switch is turned off only when cancel actually ended skipping.
            if (was_skipping) set_caps_switch(false);
        }
    }
    bool recorded = false;
    // One event may press several indexes. Enter (0x03) presses 13 and 130, but the counter still
    // rises once.
    if (flags & kKeyOwn) recorded |= press(code, now);
    for (const LogicalFlag& f : kLogicalFlags)
        if (flags & f.flag) recorded |= press(f.index, now);
    // Tab presses 128 and Left (135), Shift+Tab presses 129 and Right (134), on top of its own
    // index 9.
    if (code == vk::kTab) {
        bool shift = shift_held(event);
        recorded |= press(shift ? button::kTabBackward : button::kTabForward, now);
        recorded |= press(shift ? button::kRight : button::kLeft, now);
    }
    if (recorded) ++press_counter_;
}

void Input::key_up(int code) {
    release(code);
    uint16_t flags = kKeyMap[static_cast<size_t>(code)];
    for (const LogicalFlag& f : kLogicalFlags)
        if (flags & f.flag) release(f.index);
    // All four Tab indexes are released, since Shift may have changed between press and release.
    if (code == vk::kTab)
        for (int index : {button::kTabForward, button::kTabBackward, button::kRight, button::kLeft}) release(index);
    modifier_up(code);
}

// Held modifiers drive the skip modes: Shift read-skip (unless caps lock is the switch now),
// Ctrl forced skip (or read-skip with CTRLKEYDEF), Caps Lock all off.
void Input::modifier_down(int code) {
    if (modes_.drawing_free) return;
    if (code != vk::kShift && code != vk::kControl && code != vk::kCapital) return;
    // Remembered so that letting go of Shift or Ctrl returns to auto play (mode 3) rather than to
    // all off.
    auto_before_modifier_ = modes_.auto_play;
    if (code == vk::kShift) {
        if (!caps_switch()) set_skip_mode(2);
    } else if (code == vk::kControl) {
        // With CTRLKEYDEF set this is mode 1 (read-skip when allowed, else forced); otherwise it
        // is mode 4 (forced).
        set_skip_mode(engine_.environment.value(EnvInt::CtrlKeyDef) ? 1 : 4);
    } else {
        set_skip_mode(0);
    }
}

void Input::modifier_up(int code) {
    if (modes_.drawing_free) return;
    if (code != vk::kShift && code != vk::kControl) return;
    // Releasing either modifier ends skipping, even while the other one is still held.
    set_skip_mode(auto_before_modifier_ ? 3 : 0);
}

void Input::mouse_button(const PlatformEvent& event, uint32_t now) {
    int index = event.code == kMouseLeft     ? button::kDecide
                : event.code == kMouseRight  ? button::kCancel
                : event.code == kMouseMiddle ? button::kSkip
                                             : 0;
    // Any other mouse button is ignored.
    if (index == 0) return;
    if (event.kind == EventKind::MouseUp) {
        engine_.platform.capture_mouse(false);
        release(index);
        return;
    }
    engine_.platform.capture_mouse(true);
    mouse_active_ = true;
    // Unlike keys, mouse decide and cancel act during drawing-free skip too, and cancel counts
    // drawing-free skip as skipping.
    if (index == button::kDecide) set_skip_mode(8);
    if (index == button::kCancel) {
        bool was_skipping = modes_.read_skip || modes_.forced_skip || modes_.drawing_free || caps_switch();
        set_skip_mode(0);
        if (was_skipping) set_caps_switch(false);
    }
    if (press(index, now)) ++press_counter_;
}

// Inside the picture the position is recorded (picture coordinates, and the client position in
// the two extra press-time slots); outside it decide, cancel and skip are let go.
void Input::mouse_position(int32_t x, int32_t y) {
    int32_t px = 0, py = 0;
    // An empty to_picture counts as outside. The raw client coordinates go into the two extra
    // slots.
    if (to_picture && to_picture(x, y, px, py)) {
        live_mouse_x_ = px, live_mouse_y_ = py;
        live_time_[kMouseXSlot] = static_cast<uint32_t>(x);
        live_time_[kMouseYSlot] = static_cast<uint32_t>(y);
    } else {
        for (int index : {button::kDecide, button::kCancel, button::kSkip}) release(index);
    }
}

bool Input::press(int index, uint32_t now) {
    auto i = static_cast<size_t>(index);
    // A signed difference keeps the check right across clock wraparound: until=1000 and now=900
    // give 100, so the guard is active.
    bool guard = static_cast<int32_t>(repeat_guard_until_ - now) > 0;
    // With the guard active and a last press at 1000, a press of the same index at 1200 is
    // dropped, but one at 1400 is kept.
    if (guard && recent(last_press_[i], now, kRepeatGuardMs)) return false;
    live_down_[i] = 1;
    live_time_[i] = now;
    last_press_[i] = now;
    ++activity_;
    return true;
}

void Input::clear_live_states() { live_down_.fill(0); }

// =============================================================================================
// [SECTION] Snapshot and queries
// =============================================================================================

void Input::snapshot(uint32_t now) {
    // The poll runs before the copy, so its synthetic presses land in this snapshot.
    if (now - last_joystick_poll_ >= kJoystickPollMs && joystick_mode() != 0) poll_joystick(now);
    // Live state keeps accumulating while input is disabled. After enable_input, presses are read
    // only if they are still inside the 60 ms window.
    if (input_disabled_) {
        snap_down_.fill(0);
        snap_time_.fill(0);
        snap_wheel_.fill(0);
        snap_mouse_x_ = snap_mouse_y_ = 0;
    } else {
        snap_down_ = live_down_;
        snap_time_ = live_time_;
        snap_wheel_ = live_wheel_;
        snap_mouse_x_ = live_mouse_x_;
        snap_mouse_y_ = live_mouse_y_;
    }
    // The caps switch is taken even while input is disabled.
    snap_caps_ = caps_switch();
}

bool Input::pressed(int index, uint32_t now) {
    if (index < 0 || index >= kKeys) return false;
    auto i = static_cast<size_t>(index);
    // With a snapshot time of 1000, the press counts at now=1059 but not at 1060.
    if (!recent(snap_time_[i], now, kPressWindow)) return false;
    // Only the live time is zeroed, so another pressed() in the same step still sees this
    // snapshot's press.
    live_time_[i] = 0; // taken: the next snapshot no longer has it
    return true;
}

bool Input::down(int index, uint32_t now) const {
    if (index < 0 || index >= kKeys) return false;
    auto i = static_cast<size_t>(index);
    // A press released before the snapshot still counts as held for 15 ms.
    return snap_down_[i] != 0 || recent(snap_time_[i], now, kHoldWindow);
}

int Input::wheel(uint32_t now) {
    for (size_t k = 0; k < 2; ++k) {
        // Up is checked first, so it wins when both directions turned.
        if (!recent(snap_wheel_[k], now, kPressWindow)) continue;
        live_wheel_[k] = 0;
        return k == 0 ? 1 : -1;
    }
    return 0;
}

// =============================================================================================
// [SECTION] Skip and auto modes, caps lock
// =============================================================================================

// Every mode but 6 ends drawing-free skip: it is forced skip with composition off, and a mode that
// turns forced skip off or changes the kind of skipping ends it too.
void Input::set_skip_mode(int mode) {
    SkipModes m = modes_;
    // Cleared for every mode; case 6 sets it again.
    m.drawing_free = false;
    switch (mode) {
    case 1:
    case 5:
        // Without BREXMENU, mode 5 is plain forced skip; with it, mode 5 behaves like mode 1.
        if (mode == 5 && !engine_.environment.value(EnvInt::BrexMenu)) {
            m.read_skip = false, m.forced_skip = true, m.auto_play = false;
            break;
        }
        m.read_skip = read_skip_allowed && read_skip_allowed();
        m.forced_skip = !m.read_skip;
        m.auto_play = false;
        break;
    case 2: m.read_skip = true, m.forced_skip = false, m.auto_play = false; break;
    case 3: m.read_skip = false, m.forced_skip = false, m.auto_play = true; break;
    case 4: m.read_skip = false, m.forced_skip = true, m.auto_play = false; break;
    case 6: m.drawing_free = true, m.forced_skip = true, m.read_skip = false, m.auto_play = false; break;
    // Mode 8 keeps auto play.
    case 8: m.read_skip = false, m.forced_skip = false; break;
    default: m = SkipModes{}; break; // 0 and every other value: all off
    }
    modes_ = m;
}

bool Input::skipping() const {
    // Suppression overrides even forced and drawing-free skip.
    if (skip_suppressed) return false;
    if (modes_.forced_skip || modes_.drawing_free) return true;
    // With CAPSMODE 0, the caps switch acts like read-skip and only skips text already read.
    bool caps_skips = engine_.environment.value(EnvInt::CapsMode) == 0 && snap_caps_;
    return (modes_.read_skip || caps_skips) && engine_.script.already_read;
}

bool Input::auto_mode() const {
    if (engine_.environment.value(EnvInt::CapsMode) == 1 && snap_caps_) return true;
    return modes_.auto_play;
}

// The switch is the key's state xor the inversion: key on with inversion set reads off; one press
// turns the key off and the switch on.
bool Input::caps_switch() const { return engine_.platform.caps_lock_on() != caps_inverted_; }

void Input::set_caps_switch(bool on) {
    // The inversion is chosen so the switch reads `on` now: key on and on=false give inversion
    // true.
    caps_inverted_ = engine_.platform.caps_lock_on() != on;
    // Updated at once so skipping() and auto_mode() agree before the next snapshot.
    snap_caps_ = on;
}

// =============================================================================================
// [SECTION] Flags, joystick, requests, reset
// =============================================================================================

bool Input::block_keyboard() {
    bool was_enabled = !keyboard_blocked_;
    keyboard_blocked_ = true;
    return was_enabled;
}

void Input::unblock_keyboard() {
    keyboard_blocked_ = false;
    // Skip modes, the caps switch and input_disabled_ are left as they are.
    reset();
}

bool Input::disable_input() {
    // Returns the previous flag, the opposite sense from block_keyboard's result.
    bool was_disabled = input_disabled_;
    input_disabled_ = true;
    return was_disabled;
}

int Input::joystick_mode() {
    // Read once, then cached; set_joystick_mode overrides it.
    if (!joystick_mode_) {
        // "JoyUse" turns the joystick on; JOYUSE says which mode that is.
        bool on = read_setting(engine_.settings, engine_.environment, Setting::JoyUse) != 0;
        joystick_mode_ = on ? engine_.environment.value(EnvInt::JoyUse) : 0;
    }
    return *joystick_mode_;
}

void Input::poll_joystick(uint32_t now) {
    last_joystick_poll_ = now;
    // The poll time still advances, but joystick_bits_ stays, so the change is sent once the
    // window is active.
    if (!window_active_) return; // changes wait until the window is active again
    uint8_t bits = joystick_.bits(joystick_mode());
    // Only bits that changed become events, in kJoystickKeys order.
    uint8_t changed = bits ^ joystick_bits_;
    joystick_bits_ = bits;
    for (const JoystickBitKey& k : kJoystickKeys) {
        if (!(changed & k.bit)) continue;
        PlatformEvent key;
        key.kind = (bits & k.bit) ? EventKind::KeyDown : EventKind::KeyUp;
        key.code = k.key;
        // Synthetic keys take the full key path, so a blocked keyboard blocks them too.
        handle(key);
    }
}

uint32_t Input::joystick_due_in(uint32_t now) {
    if (!window_active_ || joystick_mode() == 0 || joystick_.bits(joystick_mode()) == joystick_bits_) return UINT32_MAX;
    uint32_t since = now - last_joystick_poll_;
    // With the last poll at 100 and now at 104, the next poll is due in 6 ms.
    return since >= kJoystickPollMs ? 0 : kJoystickPollMs - since;
}

std::optional<int> Input::take_request() {
    std::optional<int> r = pending_request_;
    pending_request_.reset();
    return r;
}

void Input::post_request(int request) {
    // Only one request is held: a different request replaces the pending one.
    if (pending_request_ == request) return;
    pending_request_ = request;
}

void Input::reset() {
    live_down_.fill(0);
    snap_down_.fill(0);
    live_time_.fill(0);
    snap_time_.fill(0);
    last_press_.fill(0);
    live_wheel_.fill(0);
    snap_wheel_.fill(0);
    press_counter_ = 0;
    live_mouse_x_ = live_mouse_y_ = snap_mouse_x_ = snap_mouse_y_ = 0;
    mouse_active_ = mouse_tracking_ = false;
    last_key_ = 0;
}

} // namespace tavrin
