// System calls on pages and pictures (creation, release, alpha links, sizes, picture drawing,
// the picture cache folder, the picture key, colour values).
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> page_syscalls();
std::span<const SysCall> picture_syscalls();

} // namespace tavrin
