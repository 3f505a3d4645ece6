#include "engine.h"

#include "config/settings_lifecycle.h"

namespace tavrin {

Engine::Engine(Platform& platform_in, std::string root)
    : platform(platform_in), diag(platform_in), resources(diag, platform_in, root), environment(diag),
      files(std::move(root)), script(*this), graphics(diag, resources),
      sprites(*this), commands(*this), input(*this), sound(*this), window(*this), glyphs(*this), text(*this),
      saves(*this) {
    window_hooks.add(commands.hook());
    window_hooks.add(input.hook());
    sound.skipping = [this] { return input.skipping(); };
    sound.forced_skip = [this] { return input.modes().forced_skip; };
    // Read-skip needs the read marks, which are kept once the first game reset has loaded them.
    input.read_skip_allowed = [this] { return saves.read_marks_in_use(); };
    screen_resized = [this](int32_t width, int32_t height) { window.screen_resized(width, height); };
    window.post_request = [this](int request) { input.post_request(request); };
    // Mouse positions: through the window's scaling and borders when there is a window; headless,
    // scripted positions are picture positions already.
    input.to_picture = [this](int32_t cx, int32_t cy, int32_t& x, int32_t& y) {
        if (window.is_open()) return window.to_picture(cx, cy, x, y);
        x = cx, y = cy;
        int32_t w = sprites.screen() ? sprites.screen_width() : environment.client_width();
        int32_t h = sprites.screen() ? sprites.screen_height() : environment.client_height();
        return cx >= 0 && cy >= 0 && cx < w && cy < h;
    };
    input.to_client = [this](int32_t x, int32_t y, int32_t& cx, int32_t& cy) {
        if (window.is_open()) return window.to_client(x, y, cx, cy);
        cx = x, cy = y;
    };
    diag.script_frames = [this] { return script.script_frames(); };
    diag.exit_hook = [this] { on_error_exit(); };
    diag.leave_skip_mode = [this] { input.set_skip_mode(0); };
    graphics.set_sprite_link(&sprites);
    script.thread_deleted = [this](const ScriptThread& t) { glyphs.forget_thread(&t); };
    script.messages = &text;
    sound.voice_to_message = [this](const std::string& record) { text.execute_record(record); };
}

void Engine::shut_down_subsystems() {
    saves.exit_cleanup(); // the system data and the read marks
    files.close_all();
    glyphs.shut_down(); // the glyph cache is written: the next run starts with this one's glyphs
    sound.close(); // the stream thread stops; an --audio-out file is completed
}

void Engine::on_error_exit() {
    shut_down_subsystems(); // also on this way out: the font engine lets go of what it holds
    write_error_exit(settings);
}

void Engine::exit(int code) {
    shut_down_subsystems();
    platform.exit_process(code);
}

void Engine::normal_exit(int code) {
    write_exit_settings(settings, environment, window.exit_state());
    exit(code);
}

} // namespace tavrin
