// docs/syscalls.md is generated from the system-call tables, so the reference never drifts from
// what the engine dispatches (a test compares the two).
#pragma once
#include <string>

namespace tavrin {

// The reference of every registered system call, as Markdown.
std::string syscall_reference_markdown();

} // namespace tavrin
