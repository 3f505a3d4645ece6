// The effect system calls: rotate-and-scale and stretched copies, mosaic, toning, the overlay
// tint, alpha tables and the outline copy.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> effect_syscalls();

} // namespace tavrin
