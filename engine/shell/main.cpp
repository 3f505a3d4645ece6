// tavrin: plays a game folder. See command_line.h for the options.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "platform/audio_null.h"
#include "platform/file_system.h"
#include "platform/headless/headless_platform.h"
#include "platform/process.h"
#include "platform/sdl/sdl_audio.h"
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

    // The window backend arrives with the window; until then every run is headless.
    if (!options.headless) std::fprintf(stderr, "tavrin: no window backend yet; running headless\n");
    HeadlessPlatform platform(options.answer_retry);
    auto engine = std::make_unique<Engine>(platform);
    StartResult started = start_data_layer(*engine, options, exe_dir);
    if (!started.go_on) return started.exit_code;

    ScriptEngine& vm = engine->script;
    vm.clock.set_virtual(options.virtual_clock);
    // Under the virtual clock every run is the same: the random generator starts from a constant.
    vm.seed_random(options.virtual_clock ? 1u : static_cast<uint32_t>(std::time(nullptr)));
    if (options.run_ms) vm.set_run_limit(vm.clock.fix() + *options.run_ms);

    // Sound output: headless runs (and --audio-out) use the null device on the engine clock; the
    // streams are serviced by the stream thread unless the clock is virtual.
    std::unique_ptr<AudioOutput> audio;
    if (options.headless || !options.audio_out.empty()) audio = std::make_unique<NullAudioOutput>(options.audio_out);
    else audio = std::make_unique<SdlAudioOutput>();
    engine->sound.open_output(std::move(audio), !options.virtual_clock);

    // Development mode recompiles changed scripts with the compiler beside the engine.
    std::string compiler = exe_dir + "/tavrinc";
    if (!exe_dir.empty() && std::filesystem::exists(compiler)) {
        vm.objects.run_compiler = [compiler](const std::string& source) {
            auto disk = fs::to_disk_path(source);
            return disk ? run_and_wait(compiler, {*disk}) : -1;
        };
    }

    ShellPass pass(*engine);
    vm.hooks_ui = &pass;
    HeadlessMessages messages(stdout);
    vm.messages = &messages;
    run_game(*engine);
    engine->exit(0);
}
