// The console_* system calls: the message window's page, area, visibility, colour, font, pen and
// the replay of its backlog.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> console_syscalls();

} // namespace tavrin
