// System calls of the sound channels: music, voice, the four sound-effect channels, the numbered
// voice and sound channels, and the voice-setting getters.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> sound_syscalls();

} // namespace tavrin
