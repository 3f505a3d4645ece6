// The one Engine object: owns every subsystem and is passed explicitly to whatever needs it.
// Nothing in the engine lives in mutable globals, so tests can run engines side by side.
#pragma once
#include <string>

#include "config/environment.h"
#include "config/settings.h"
#include "diag/diag.h"
#include "platform/platform.h"
#include "resource/resources.h"
#include "resource/startup_mounts.h"

namespace tavrin {

struct Engine {
    // root: the game folder ("" = the current folder).
    explicit Engine(Platform& platform_in, std::string root = {})
        : platform(platform_in), diag(platform_in), resources(diag, platform_in, std::move(root)),
          environment(diag) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Platform& platform;
    Diag diag;
    Resources resources;
    Environment environment;
    Settings settings;            // replaced once the environment names its scope
    ResourceMode resource_mode = ResourceMode::Distribution;
};

} // namespace tavrin
