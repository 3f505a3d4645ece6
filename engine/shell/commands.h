// The command hook: the window's close button and the function keys. Function keys post requests
// to the game (save, load, configuration, help ...) or change the skip modes; the main loop
// carries the requests out between script steps by raising game events (docs/events.md).
#pragma once
#include <cstdint>
#include <functional>

#include "platform/window.h"
#include "shell/hook_chain.h"

namespace tavrin {

struct Engine;

// Requests a command can post; each becomes a game event.
namespace request {
inline constexpr int kLoad = 1, kLoadByName = 2, kSave = 3, kSaveAs = 4, kQuickLoad = 5, kQuickSave = 6,
                     kEditorKey = 91, kFullScreen = 92, kWindowed = 93, kWideMode = 94, kClose = 95,
                     kNextChoice = 96, kPreviousChoice = 97, kHelp = 98, kConfig = 99;
} // namespace request

class Commands {
public:
    explicit Commands(Engine& engine);
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    WindowHook hook();
    // True for the events it acted on (the close, a function key it used).
    bool handle(const PlatformEvent& event);

    // The BREXMENU layout prints other function keys beside its commands: the key pressed is
    // first mapped to the key of the default layout. F9 has no counterpart there (0).
    static int brex_function_key(int code);

    // A modal dialog is open: function keys do nothing.
    bool dialog_open = false;

    // What later layers provide.
    std::function<bool()> can_save;               // F2 saves only when saving is possible (default yes)
    // Not built yet; each does nothing until its layer fills it in.
    std::function<void()> capture_screen;         // F5: screen capture to a BMP file
    std::function<void()> open_developer_console; // C in development mode
    std::function<void()> open_editor_at_line;    // F11 in development mode: the editor at the current line

private:
    bool close_requested();
    bool function_key(int code);

    Engine& engine_;
};

} // namespace tavrin
