// System calls on the game's environment (client size) and on the player's settings: arbitrary
// values of the settings store, the quick-load option, font options, speeds and volumes.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> config_syscalls();

} // namespace tavrin
