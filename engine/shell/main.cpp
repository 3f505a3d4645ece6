// tavrin: plays a game folder. See command_line.h for the options.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "platform/headless/headless_platform.h"
#include "platform/text_encoding.h"
#include "shell/command_line.h"
#include "shell/startup.h"

namespace {

constexpr int kFatalExit = 255;

std::string executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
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
    if (!start_data_layer(*engine, options, executable_dir())) return kFatalExit;

    Environment& env = engine->environment;
    std::string title = cp932_to_utf8_lossy(engine->diag.caption());
    std::string start = cp932_to_utf8_lossy(env.text(EnvText::Startup));
    std::printf("tavrin: %s (%dx%d), %s mode, %zu mounts\n", title.c_str(), env.client_width(), env.client_height(),
                engine->resource_mode == ResourceMode::Development ? "development" : "distribution",
                engine->resources.mount_names().size());
    std::printf("tavrin: the script interpreter is not built yet; the start object \"%s\" is not run\n",
                start.c_str());
    return 0;
}
