// Input system calls: the skip and auto modes, caps lock as the skip switch, the keyboard and input
// blocks, the pointer (move, hide, confine), the joystick setting, and the queries scripts read
// the input with: presses and holds of any index (virtual keys 0-127, logical buttons 128-147),
// the mouse position and the wheel, all from the snapshot of the current pass.
#include "engine.h"
#include "script/syscall_table_check.h"
#include "shell/input.h"

namespace tavrin {

namespace {

// The engine clock reading against which press, hold and wheel ages are measured.
uint32_t now(const SysCallContext& c) { return c.vm.clock.now(); }

// --- Skip and auto modes ---------------------------------------------------------------------------

CallStatus sys_reset_fast_mode(SysCallContext& c) {
    // Each mode setter reports 0 to the script. The meaning of each mode number is given in
    // kInputCalls below.
    c.engine.input.set_skip_mode(0);
    return c.push_int(0);
}

CallStatus sys_set_fast_mode(SysCallContext& c) {
    c.engine.input.set_skip_mode(1);
    return c.push_int(0);
}

CallStatus sys_set_auto_mode(SysCallContext& c) {
    c.engine.input.set_skip_mode(3);
    return c.push_int(0);
}

CallStatus sys_is_auto_mode(SysCallContext& c) { return c.push_int(c.engine.input.auto_mode() ? 1 : 0); }

CallStatus sys_is_skipping(SysCallContext& c) { return c.push_int(c.engine.input.skipping() ? 1 : 0); }

CallStatus sys_get_caps_stat(SysCallContext& c) { return c.push_int(c.engine.input.caps_snapshot() ? 1 : 0); }

CallStatus sys_set_caps_stat(SysCallContext& c) {
    // Any non-zero argument turns the switch on, so 5 works the same as 1.
    c.engine.input.set_caps_switch(c.arg_int(0) != 0);
    return c.push_int(0);
}

// --- Blocks -----------------------------------------------------------------------------------------

CallStatus sys_keybd_disable(SysCallContext& c) { return c.push_int(c.engine.input.block_keyboard() ? 1 : 0); }

CallStatus sys_keybd_enable(SysCallContext& c) {
    c.engine.input.unblock_keyboard();
    return c.push_int(0);
}

// Maps disable_input's result so that true becomes 0 and false becomes -1, unlike keybd_disable's
// 1 and 0.
CallStatus sys_mouse_disable(SysCallContext& c) { return c.push_int(c.engine.input.disable_input() ? 0 : -1); }

CallStatus sys_mouse_enable(SysCallContext& c) {
    c.engine.input.enable_input();
    return c.push_int(0);
}

// --- The pointer -------------------------------------------------------------------------------------

CallStatus sys_mouse_move(SysCallContext& c) {
    int32_t x = 0, y = 0;
    // The script's coordinates are converted to client-window coordinates before the pointer is
    // warped; x and y are out parameters.
    c.engine.input.to_client(c.arg_int(0), c.arg_int(1), x, y);
    c.engine.platform.warp_mouse(x, y);
    return c.push_int(0);
}

CallStatus sys_cursor_hide(SysCallContext& c) {
    // Without an argument the pointer is hidden; only an explicit 0 shows it.
    bool hide = !c.has_arg(0) || c.arg_int(0) != 0;
    c.engine.platform.show_cursor(!hide);
    return c.push_int(0);
}

CallStatus sys_cursor_clip(SysCallContext& c) {
    Platform& platform = c.engine.platform;
    // Only an explicit 0 frees the pointer: the confinement becomes an empty rectangle and the
    // capture is dropped. A missing argument confines it.
    if (c.has_arg(0) && c.arg_int(0) == 0) {
        platform.confine_mouse(0, 0, 0, 0);
        platform.capture_mouse(false);
        return c.push_int(0);
    }
    // The picture rectangle (0, 0) ... (CLIENT_WIDTH - 1, CLIENT_HEIGHT - 1) in the client area.
    const Environment& env = c.engine.environment;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners are converted, and the width and height count both ends. If the corners map to
    // (10, 20) and (649, 499), the confined rectangle is 640 by 480 at (10, 20).
    c.engine.input.to_client(0, 0, x0, y0);
    c.engine.input.to_client(env.client_width() - 1, env.client_height() - 1, x1, y1);
    // The mouse is captured before the pointer is confined.
    platform.capture_mouse(true);
    platform.confine_mouse(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return c.push_int(0);
}

// --- Queries -----------------------------------------------------------------------------------------

CallStatus sys_get_joy_use(SysCallContext& c) { return c.push_int(c.engine.input.joystick_mode()); }

CallStatus sys_input_pressed(SysCallContext& c) {
    // The current clock is passed so the query can measure how long ago the press happened.
    return c.push_int(c.engine.input.pressed(c.arg_int(0), now(c)) ? 1 : 0);
}

CallStatus sys_input_down(SysCallContext& c) { return c.push_int(c.engine.input.down(c.arg_int(0), now(c)) ? 1 : 0); }

CallStatus sys_mouse_get_x(SysCallContext& c) { return c.push_int(c.engine.input.mouse_x()); }

CallStatus sys_mouse_get_y(SysCallContext& c) { return c.push_int(c.engine.input.mouse_y()); }

// The wheel result is measured against the same clock as presses.
CallStatus sys_wheel_get(SysCallContext& c) { return c.push_int(c.engine.input.wheel(now(c))); }

// Each entry gives the name, the handler, the arguments (an optional one in brackets), the result
// kind ("i" for calls that report a value) and a description.
constexpr SysCall kInputCalls[] = {
    {"reset_fast_mode", sys_reset_fast_mode, "", "-", "skip mode 0: read-skip, forced skip and auto play off"},
    {"set_fast_mode", sys_set_fast_mode, "", "-",
     "skip mode 1: read-skip when read-skipping is allowed, else forced skip; auto play off"},
    {"set_auto_mode", sys_set_auto_mode, "", "-", "skip mode 3: auto play on, both skips off"},
    {"is_auto_mode", sys_is_auto_mode, "", "i",
     "1 when auto play is on (or, with CAPSMODE 1, the caps-lock switch), else 0"},
    {"is_skipping", sys_is_skipping, "", "i", "1 while text is being skipped now (forced, read-skip, caps lock)"},
    {"get_caps_stat", sys_get_caps_stat, "", "i", "the caps-lock switch at this pass's snapshot: 1 on, 0 off"},
    {"set_caps_stat", sys_set_caps_stat, "i on", "-", "turns the caps-lock switch on (non-zero) or off; the keyboard's caps-lock light is left as it is"},
    {"keybd_disable", sys_keybd_disable, "", "i",
     "stops recording keys (Alt is swallowed); 1 when the keyboard was enabled before, else 0"},
    {"keybd_enable", sys_keybd_enable, "", "-", "records keys again and resets all input state as at start"},
    {"mouse_disable", sys_mouse_disable, "", "i",
     "scripts see no input (the snapshots are cleared); 0 when it was already disabled, else -1"},
    {"mouse_enable", sys_mouse_enable, "", "-", "scripts see the input again"},
    {"mouse_move", sys_mouse_move, "i x, i y", "-", "moves the pointer to that picture position"},
    {"cursor_hide", sys_cursor_hide, "[i hide]", "-",
     "hides the pointer over the picture (hide 0 shows it again)"},
    {"cursor_clip", sys_cursor_clip, "[i on]", "-",
     "captures the mouse and keeps the pointer inside the picture (on 0 frees it)"},
    {"get_joy_use", sys_get_joy_use, "", "i", "the joystick in use: 0 off, 1 the first, 2 both"},
    {"input_pressed", sys_input_pressed, "i index", "i",
     "1 when key or button `index` was pressed less than 60 ms ago (130 decide, 131 cancel, 136 skip, "
     "...); a press is reported once"},
    {"input_down", sys_input_down, "i index", "i", "1 while key or button `index` is held (or was pressed < 15 ms ago)"},
    {"mouse_get_x", sys_mouse_get_x, "", "i", "the mouse's x in the picture (last position inside it)"},
    {"mouse_get_y", sys_mouse_get_y, "", "i", "the mouse's y in the picture (last position inside it)"},
    {"wheel_get", sys_wheel_get, "", "i",
     "1 when the wheel turned up less than 60 ms ago, -1 down, else 0; a turn is reported once"},
};
// Duplicate names fail to compile.
static_assert(all_names_distinct(kInputCalls));
// The count is fixed at 20, so adding or removing a call fails to compile until this number is
// updated.
static_assert(std::size(kInputCalls) == 20);

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const SysCall> input_syscalls() { return kInputCalls; }

} // namespace tavrin
