/*
 * Turns window events into engine actions: hook() wraps this object as a WindowHook whose callback
 * passes quit and key-down events to handle(), which reports whether it consumed them. A close
 * goes to the game as a request, asks the player, or ends the run. Function keys post requests to
 * Input, change the skip mode, or call optional callbacks that are skipped when unset, with
 * BrexMenu remapping keys first.
 */
#include "shell/commands.h"

#include "config/settings_lifecycle.h"
#include "engine.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// Maps a 1-based function key number to a key code, counting up from vk::kF1: f(1) is kF1 and
// f(12) is kF1 + 11.
constexpr int f(int n) { return vk::kF1 + n - 1; }

} // namespace

// Saving is allowed until the owner replaces can_save.
Commands::Commands(Engine& engine) : engine_(engine) { can_save = [] { return true; }; }

WindowHook Commands::hook() {
    // The context pointer is this object; result is always set to 0.
    return WindowHook{[](void* context, const PlatformEvent& event, int32_t& result) {
                          result = 0;
                          return static_cast<Commands*>(context)->handle(event);
                      },
                      this};
}

bool Commands::handle(const PlatformEvent& event) {
    switch (event.kind) {
    case EventKind::Quit:
        return close_requested();
    case EventKind::KeyDown:
        // A held key repeats; a request or a mode change is wanted once per press.
        return !event.repeat && function_key(event.code);
    default:
        return false;
    }
}

// Unless GUIEXITDLG hands the close to the game, the player confirms it. Without a window there is
// nobody to ask: the close just ends the run.
bool Commands::close_requested() {
    // A nonzero GuiExitDlg leaves the close to the script via request::kClose and keeps running
    // here.
    if (engine_.environment.value(EnvInt::GuiExitDlg) != 0) {
        engine_.input.post_request(request::kClose);
        return true;
    }
    if (engine_.platform.has_window()) {
        BoxAnswer answer =
            engine_.diag.ask(engine_.diag.caption(), msg::kConfirmExit, BoxButtons::YesNo, BoxIcon::Warning);
        // Yes, Retry or Ok go on to exit; any other answer records the refusal in the settings and
        // the run goes on.
        if (answer != BoxAnswer::Yes && answer != BoxAnswer::Retry && answer != BoxAnswer::Ok) {
            write_close_declined(engine_.settings);
            return true;
        }
    }
    engine_.normal_exit(0);
}

// Under BrexMenu, F4 becomes F2 and so saves, while F2 becomes F4 and reaches the default case,
// doing nothing.
int Commands::brex_function_key(int code) {
    switch (code) {
    case f(1): return f(12);
    case f(2): return f(4);
    case f(3): return f(9);
    case f(4): return f(2);
    case f(5): return f(3);
    case f(9): return 0; // request 97 instead
    case f(12): return f(10);
    default: return code; // F6, F7, F8, F10, F11 and F13 on stay
    }
}

bool Commands::function_key(int code) {
    const Environment& env = engine_.environment;
    if (env.value(EnvInt::FnDisable) != 0 || dialog_open) return false;
    // The letter C, as vk::kA + 2. It opens the console only in development resource mode with a
    // console callback set.
    if (code == vk::kA + ('C' - 'A')) {
        if (engine_.resource_mode != ResourceMode::Development || !open_developer_console) return false;
        open_developer_console();
        return true;
    }
    if (code < f(1) || code > vk::kF24) return false;
    if (env.value(EnvInt::BrexMenu) != 0) {
        if (code == f(9)) {
            engine_.input.post_request(request::kPreviousChoice);
            return true;
        }
        code = brex_function_key(code);
    }
    Input& input = engine_.input;
    switch (code) {
    case f(1): input.post_request(request::kHelp); return true;
    case f(2):
        if (can_save && !can_save()) return false;
        input.post_request(request::kSave);
        return true;
    case f(3): input.post_request(request::kLoad); return true;
    case f(5):
        if (env.value(EnvInt::CaptureDisable) != 0 || !capture_screen) return false;
        capture_screen();
        return true;
    case f(6): input.set_skip_mode(3); return true;
    case f(7): input.set_skip_mode(2); return true;
    case f(8): input.set_skip_mode(4); return true;
    case f(9):
        if (env.value(EnvInt::NoConfig) == 0) return false;
        input.post_request(request::kConfig);
        return true;
    case f(11):
        if (engine_.diag.distribution_mode()) {
            input.post_request(request::kEditorKey);
            return true;
        }
        if (!open_editor_at_line) return false;
        open_editor_at_line();
        return true;
    case f(12): input.post_request(request::kHelp); return true;
    default: return false; // F4 (full screen) is the window's; F10 and F13 on do nothing
    }
}

} // namespace tavrin
