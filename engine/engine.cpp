#include "engine.h"

#include "config/settings_lifecycle.h"

namespace tavrin {

Engine::Engine(Platform& platform_in, std::string root)
    : platform(platform_in), diag(platform_in), resources(diag, platform_in, root), environment(diag),
      files(std::move(root)), script(*this), graphics(diag, resources), window(*this) {
    diag.script_frames = [this] { return script.script_frames(); };
    diag.exit_hook = [this] { on_error_exit(); };
}

void Engine::on_error_exit() {
    files.close_all();
    write_error_exit(settings);
}

void Engine::exit(int code) {
    files.close_all();
    platform.exit_process(code);
}

void Engine::normal_exit(int code) {
    write_exit_settings(settings, environment, window.exit_state());
    exit(code);
}

} // namespace tavrin
