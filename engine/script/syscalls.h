// The system-call tables of the script engine's own families.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> flow_syscalls();     // call, exec, events, threads, waits, timer, system_end
std::span<const SysCall> general_syscalls();  // numbers and strings
std::span<const SysCall> variable_syscalls(); // by-name variables and arrays
std::span<const SysCall> file_syscalls();     // file_open, file_create, file_read, file_puts

} // namespace tavrin
