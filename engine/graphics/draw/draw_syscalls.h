// The grp_* system calls: pixels, fills and copies between pages.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> draw_syscalls();

} // namespace tavrin
