/*
 * Turns the argument list into a CommandLine by trying each argument, in order, as a bare flag, a
 * "--name=value" option, the "/DEBUG:" prefix, an unknown dash option, or else the game folder.
 * The first bad argument stops parsing and yields nullopt with a message. A repeated value option
 * keeps its last value, while --screenshot entries add up.
 */
#include "shell/command_line.h"

#include <charconv>
#include <string_view>

namespace tavrin {

namespace {

// Accepts only a whole unsigned decimal that fits in 32 bits: "250" gives 250, while "", "10ms",
// "+5" and "4294967296" (out of range) all fail.
bool parse_u32(std::string_view text, uint32_t& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "--name=value" -> value, when arg starts with "--name=".
std::optional<std::string_view> value_of(std::string_view arg, std::string_view name) {
    // The size test keeps arg[name.size()] in range and rejects a bare "--run-ms", which then
    // falls through to the unknown-option error. "--run-msx=1" also fails here, because the
    // character after the name must be '='.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

} // namespace

const char* command_line_usage() {
    return "usage: tavrin [options] [GAME_DIR]\n"
           "  GAME_DIR              the game folder (default: the current folder)\n"
           "  --headless            no window, no audio device, no GUI\n"
           "  --virtual-clock       the clock advances only by the scheduler's sleeps\n"
           "  --answer=retry|cancel how message boxes are answered when headless (default cancel)\n"
           "  --settings-dir=DIR    folder of the player-settings file\n"
           "  --run-ms=N            end the run after N ms of engine clock, exit code 2\n"
           "  --screenshot=MS:FILE  write the screen page as PNG when the clock reaches MS (repeatable)\n"
           "  --input=FILE          replay scripted input events when headless\n"
           "  --audio-out=FILE.wav  write the mixed sound output to a WAV file (headless)\n"
           "  /DEBUG:PATH           connect to a debugger listening on that socket\n";
}

CommandLineResult parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const std::string& a : args) {
        std::string_view arg = a;
        if (arg == "--headless") {
            cl.headless = true;
        } else if (arg == "--virtual-clock") {
            cl.virtual_clock = true;
        } else if (auto v = value_of(arg, "--answer")) {
            if (*v != "retry" && *v != "cancel") return {std::nullopt, "--answer takes retry or cancel"};
            cl.answer_retry = *v == "retry";
        } else if (auto v = value_of(arg, "--settings-dir")) {
            if (v->empty()) return {std::nullopt, "--settings-dir needs a folder"};
            cl.settings_dir = *v;
        } else if (auto v = value_of(arg, "--run-ms")) {
            uint32_t ms;
            if (!parse_u32(*v, ms)) return {std::nullopt, "--run-ms takes a number of milliseconds"};
            cl.run_ms = ms;
        } else if (auto v = value_of(arg, "--screenshot")) {
            size_t colon = v->find(':');
            uint32_t ms;
            // The first colon splits the value: "1500:a.png" gives 1500 and "a.png", and
            // "100:C:\shot.png" keeps "C:\shot.png" as the file. An empty file part is refused.
            if (colon == std::string_view::npos || !parse_u32(v->substr(0, colon), ms) || colon + 1 == v->size())
                return {std::nullopt, "--screenshot takes MS:FILE"};
            cl.screenshots.push_back({ms, std::string(v->substr(colon + 1))});
        } else if (auto v = value_of(arg, "--input")) {
            cl.input_file = *v;
        } else if (auto v = value_of(arg, "--audio-out")) {
            cl.audio_out = *v;
        } else if (arg.substr(0, 7) == "/DEBUG:") {
            cl.debugger_socket = arg.substr(7);
        } else if (arg.substr(0, 1) == "-") {
            return {std::nullopt, "unknown option " + a};
        } else {
            if (!cl.game_dir.empty()) return {std::nullopt, "only one game folder may be given"};
            cl.game_dir = a;
        }
    }
    return {cl, {}};
}

} // namespace tavrin
