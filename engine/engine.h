// The one Engine object: owns every subsystem and is passed explicitly to whatever needs it.
// Nothing in the engine lives in mutable globals, so tests can run engines side by side.
#pragma once
#include <functional>
#include <string>

#include "config/environment.h"
#include "config/runtime_settings.h"
#include "config/settings.h"
#include "diag/diag.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "resource/resources.h"
#include "resource/startup_mounts.h"
#include "save/saves.h"
#include "script/script_engine.h"
#include "script/script_files.h"
#include "shell/commands.h"
#include "shell/hook_chain.h"
#include "shell/input.h"
#include "shell/window.h"
#include "sprite/sprites.h"
#include "sound/sound.h"
#include "text/glyph/glyphs.h"
#include "text/text.h"

namespace tavrin {

struct Engine {
    // root: the game folder ("" = the current folder).
    explicit Engine(Platform& platform_in, std::string root = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Platform& platform;
    Diag diag;
    Resources resources;
    Environment environment;
    Settings settings;            // replaced once the environment names its scope
    RuntimeSettings runtime_settings; // speeds and volumes in use now; stored in `settings`
    ResourceMode resource_mode = ResourceMode::Distribution;
    ScriptFiles files;            // files scripts opened with file_open/file_create
    ScriptEngine script;
    Graphics graphics;            // pages and pictures
    Sprites sprites;              // sprites, redraw grids, the screen page
    HookChain window_hooks;       // every window event passes along this chain
    Commands commands;            // close and function keys (first hook of the chain)
    Input input;                  // key, mouse and joystick state, skip modes, requests
    // The screen page changed size (set_frontbuffer); the window fits itself to it.
    std::function<void(int32_t width, int32_t height)> screen_resized;
    Sound sound;                  // sound channels, streams and the audio output
    Window window;                // the game window; never opened by headless runs
    Glyphs glyphs;                // fonts, the glyph cache and the fontout style stacks
    Text text;                    // the message window: layout, control records, backlog
    Saves saves;                  // save slots, quick saves, system data, read marks

    // Every way out of the program ends here: files written by scripts are flushed and closed,
    // then the process ends with `code`.
    [[noreturn]] void exit(int code);
    // system_end, a normal close and the end of a --run-ms run: the exit settings are saved first.
    [[noreturn]] void normal_exit(int code = 0);
    // Leaving from an error report (Cancel): the crash marker is cleared, no window state saved.
    void on_error_exit();

private:
    // What both ways out do before the process ends: the system data and the read marks are
    // written, script files closed, the glyph cache written and the sound stopped.
    void shut_down_subsystems();
};

} // namespace tavrin
