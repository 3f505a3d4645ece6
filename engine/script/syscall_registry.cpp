#include "script/syscall_registry.h"

#include "script/syscalls.h"

namespace tavrin {

std::vector<std::span<const SysCall>> all_syscall_tables() {
    return {
        flow_syscalls(),
    };
}

} // namespace tavrin
