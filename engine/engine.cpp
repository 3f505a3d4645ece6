#include "engine.h"

#include "config/settings_lifecycle.h"

namespace tavrin {

Engine::Engine(Platform& platform_in, std::string root)
    : platform(platform_in), diag(platform_in), resources(diag, platform_in, root), environment(diag),
      files(std::move(root)), script(*this), graphics(diag, resources),
      sprites(*this), commands(*this), input(*this), sound(*this), window(*this) {
    window_hooks.add(commands.hook());
    window_hooks.add(input.hook());
    sound.skipping = [this] { return input.skipping(); };
    sound.forced_skip = [this] { return input.modes().forced_skip; };
    screen_resized = [this](int32_t width, int32_t height) { window.screen_resized(width, height); };
    window.post_request = [this](int request) { input.post_request(request); };
    diag.script_frames = [this] { return script.script_frames(); };
    diag.exit_hook = [this] { on_error_exit(); };
    diag.leave_skip_mode = [this] { input.set_skip_mode(0); };
    graphics.set_sprite_link(&sprites);
}

void Engine::on_error_exit() {
    files.close_all();
    sound.close();
    write_error_exit(settings);
}

void Engine::exit(int code) {
    files.close_all();
    sound.close(); // the stream thread stops; an --audio-out file is completed
    platform.exit_process(code);
}

void Engine::normal_exit(int code) {
    write_exit_settings(settings, environment, window.exit_state());
    exit(code);
}

} // namespace tavrin
