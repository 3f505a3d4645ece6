// Scripted input for headless runs (--input=FILE): one timed event per line, replayed by engine
// clock. The format is described in docs/headless.md:
//
//   # a comment (from "#" to the end of the line)
//   500  key down Enter          key down|up|repeat NAME-or-CODE [shift] [ctrl] [alt]
//   800  mouse move 320 240      mouse move X Y | mouse down|up|double left|right|middle [X Y]
//   810  mouse down left         | mouse leave
//   900  wheel up                wheel up|down
//   950  pad down 2              pad down|up BUTTON(1-4) [PAD(0-1)] | pad axis x|y 0..65535 [PAD]
//   990  focus lost              focus lost|gained
//   5000 close                   the window's close button
//
// Times are milliseconds of engine clock since the run started. Pure code: no platform headers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace tavrin {

struct ScriptedEvent {
    uint32_t time = 0;
    PlatformEvent event;
};

struct InputScriptError {
    int line = 0;        // 1-based
    std::string message; // what is wrong, naming the offending word
};

struct InputScript {
    std::vector<ScriptedEvent> events; // sorted by time; equal times keep the file's order
    std::vector<InputScriptError> errors;
};

// The largest time a line may give (about 24 days).
inline constexpr uint32_t kMaxScriptTime = 0x7FFFFFFF;

// Parses a whole script. Bad lines are reported (in line order) and left out; the rest stands.
InputScript parse_input_script(std::string_view text);

// A key by name ("Enter", "F5", "A", "Digit1", "Numpad0" ..., case-insensitive) or by code
// (decimal or 0x hex, 0 ... 255).
std::optional<int32_t> key_code_by_name(std::string_view word);

} // namespace tavrin
