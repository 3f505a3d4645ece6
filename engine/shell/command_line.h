// The engine's command line:
//   tavrin [options] [GAME_DIR]
//     --headless --virtual-clock --answer=retry|cancel --settings-dir=DIR --run-ms=N
//     --screenshot=MS:FILE (repeatable) --input=FILE --audio-out=FILE.wav /DEBUG:PATH
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct ScreenshotRequest {
    uint32_t at_ms = 0;
    std::string file;
};

struct CommandLine {
    std::string game_dir;   // empty: the current folder
    bool headless = false;
    bool virtual_clock = false;
    bool answer_retry = false;
    std::string settings_dir;
    std::optional<uint32_t> run_ms;
    std::vector<ScreenshotRequest> screenshots;
    std::string input_file;
    std::string audio_out;
    std::string debugger_socket;
};

struct CommandLineResult {
    std::optional<CommandLine> options; // nullopt: `error` says why
    std::string error;
};

CommandLineResult parse_command_line(const std::vector<std::string>& args);
const char* command_line_usage();

} // namespace tavrin
