// Every table of system calls the engine has. Each subsystem declares its own table; this list
// only collects them, so the dispatcher knows no family and a new family is one line here.
#pragma once
#include <span>
#include <vector>

#include "script/syscall.h"

namespace tavrin {

std::vector<std::span<const SysCall>> all_syscall_tables();

} // namespace tavrin
