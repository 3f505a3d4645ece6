// tavrin: plays a game folder. See command_line.h for the options.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "platform/audio_null.h"
#include "platform/file_system.h"
#include "platform/headless/headless_platform.h"
#include "platform/process.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/command_line.h"
#include "shell/input_script.h"
#include "shell/main_loop.h"
#include "shell/shell_pass.h"
#include "shell/startup.h"

namespace {

constexpr int kFatalExit = 255;
constexpr std::uintmax_t kMaxInputScriptSize = 64u << 20;

// The --input file, read before the engine changes into the game folder (a relative name is the
// caller's). False with the reason on standard error.
bool read_input_file(const std::string& path, std::string& text) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        std::fprintf(stderr, "tavrin: cannot read the input file %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    if (size > kMaxInputScriptSize) {
        std::fprintf(stderr, "tavrin: the input file %s is too large (more than %ju bytes)\n", path.c_str(),
                     kMaxInputScriptSize);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "tavrin: cannot read the input file %s\n", path.c_str());
        return false;
    }
    text = all.str();
    return true;
}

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
    std::string input_text;
    if (!options.input_file.empty() && !read_input_file(options.input_file, input_text)) return kFatalExit;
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
    HeadlessPlatform* headless = nullptr;
    if (options.headless) {
        auto made = std::make_unique<HeadlessPlatform>(options.answer_retry);
        headless = made.get();
        backend = std::move(made);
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
    uint32_t start_clock = vm.clock.fix();
    if (options.run_ms) vm.set_run_limit(start_clock + *options.run_ms);
    if (!options.input_file.empty()) {
        // Bad lines are reported and left out; the rest of the script still plays.
        InputScript script = parse_input_script(input_text);
        for (const InputScriptError& e : script.errors)
            std::fprintf(stderr, "tavrin: %s:%d: %s\n", options.input_file.c_str(), e.line, e.message.c_str());
        // Scripted input replaces the player: it plays only headless.
        if (headless) headless->set_scripted_input(std::move(script.events), start_clock);
        else std::fprintf(stderr, "tavrin: --input plays only with --headless; ignored\n");
    }

    // Sound output: headless runs (and --audio-out) use the null device on the engine clock; the
    // streams are serviced by the stream thread unless the clock is virtual.
    std::unique_ptr<AudioOutput> audio;
    if (options.headless || !options.audio_out.empty()) audio = std::make_unique<NullAudioOutput>(options.audio_out);
    else audio = std::make_unique<SdlAudioOutput>();
    engine->sound.open_output(std::move(audio), !options.virtual_clock);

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

    ShellPass pass(*engine, options.screenshots);
    vm.hooks_ui = &pass;
    engine->text.print_to = stdout; // each message's text, one line of UTF-8 (docs/headless.md)
    run_game(*engine);
    engine->exit(0);
}
