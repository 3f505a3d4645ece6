// System calls on the mount list: scripts mount and unmount further data folders and archives.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> resource_syscalls();

} // namespace tavrin
