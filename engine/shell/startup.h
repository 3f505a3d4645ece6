// Start-up of the data layer: mounts, the environment file, the settings store and the title.
#pragma once
#include <string>

#include "shell/command_line.h"

namespace tavrin {

struct Engine;

inline constexpr char kEnvironmentFileName[] = "tavrin.env";

// How start-up ended: go on, or end the process with exit_code (after its report).
struct StartResult {
    bool go_on = true;
    int exit_code = 0;
};

// Runs the data-layer steps of start-up in their fixed order: mounts and the resource mode, the
// environment file, the settings store and the title, the single-instance and crash checks, the
// base folder with the HDD cache, and the remaining mounts. `executable_dir` is where the engine
// looks for the environment file when the game folder lacks it.
StartResult start_data_layer(Engine& engine, const CommandLine& options, const std::string& executable_dir);

} // namespace tavrin
