// System calls of the fontout family: style stacks, fonts, the glyph cache, anti-aliasing.
#pragma once
#include <span>

#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> glyph_syscalls();

} // namespace tavrin
