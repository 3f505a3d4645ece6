// Start-up of the data layer: mounts, the environment file, the settings store and the title.
#pragma once
#include <string>

#include "shell/command_line.h"

namespace tavrin {

struct Engine;

inline constexpr char kEnvironmentFileName[] = "tavrin.env";

// Runs the data-layer steps of start-up in their fixed order. `executable_dir` is where the
// engine looks for the environment file when the game folder lacks it. Returns false after a
// fatal condition has been reported (the caller ends with 255).
bool start_data_layer(Engine& engine, const CommandLine& options, const std::string& executable_dir);

} // namespace tavrin
