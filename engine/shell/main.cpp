// tavrin: plays a game folder. See command_line.h for the options.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "platform/file_system.h"
#include "platform/headless/headless_platform.h"
#include "platform/process.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/command_line.h"
#include "shell/headless_messages.h"
#include "shell/main_loop.h"
#include "shell/shell_pass.h"
#include "shell/startup.h"

namespace {

constexpr int kFatalExit = 255;

} // namespace

int main(int argc, char** argv) {
    using namespace tavrin;
    CommandLineResult parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "tavrin: %s\n%s", parsed.error.c_str(), command_line_usage());
        return kFatalExit;
    }
    const CommandLine& options = *parsed.options;
    std::string exe_dir = executable_folder();
    if (!options.game_dir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(options.game_dir, ec);
        if (ec) {
            std::fprintf(stderr, "tavrin: cannot enter the game folder %s: %s\n", options.game_dir.c_str(),
                         ec.message().c_str());
            return kFatalExit;
        }
    }

    // The real window unless --headless; without a display there is nothing to show it on.
    std::unique_ptr<Platform> backend;
    if (options.headless) {
        backend = std::make_unique<HeadlessPlatform>(options.answer_retry);
    } else {
        auto sdl = std::make_unique<SdlPlatform>();
        std::string reason;
        if (!sdl->start(reason)) {
            std::fprintf(stderr, "tavrin: %s; run with --headless to play without a window\n", reason.c_str());
            return kFatalExit;
        }
        backend = std::move(sdl);
    }
    Platform& platform = *backend;
    auto engine = std::make_unique<Engine>(platform);
    StartResult started = start_data_layer(*engine, options, exe_dir);
    if (!started.go_on) return started.exit_code;
    if (!options.headless && !engine->window.open()) return kFatalExit;

    ScriptEngine& vm = engine->script;
    vm.clock.set_virtual(options.virtual_clock);
    // Under the virtual clock every run is the same: the random generator starts from a constant.
    vm.seed_random(options.virtual_clock ? 1u : static_cast<uint32_t>(std::time(nullptr)));
    if (options.run_ms) vm.set_run_limit(vm.clock.fix() + *options.run_ms);

    // Development mode recompiles changed scripts with the compiler beside the engine.
    std::string compiler = exe_dir + "/tavrinc";
    if (!exe_dir.empty() && std::filesystem::exists(compiler)) {
        // The window keeps answering while the compiler runs; closing it ends the engine.
        Engine* running = engine.get();
        vm.objects.run_compiler = [compiler, running](const std::string& source) {
            auto disk = fs::to_disk_path(source);
            if (!disk) return -1;
            return run_and_wait(compiler, {*disk}, [running] {
                int quit_code = 0;
                if (!running->platform.pump_events(quit_code)) running->exit(quit_code);
            });
        };
    }

    ShellPass pass(*engine);
    vm.hooks_ui = &pass;
    HeadlessMessages messages(stdout);
    vm.messages = &messages;
    run_game(*engine);
    engine->exit(0);
}
