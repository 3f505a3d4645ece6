/*
 * Exposes mounting and unmounting to scripts: each call reads its one text argument and forwards
 * it to the engine's mount list, and resource_syscalls() hands the fixed table to whatever
 * registers system calls.
 */
#include "resource/resource_syscalls.h"

#include <string>

#include "engine.h"
#include "script/syscall_table_check.h"

namespace tavrin {

namespace {

// Both calls give 0 whatever happened: a script learns nothing of the mount's kind or failure.
CallStatus sys_resource_mount(SysCallContext& c) {
    std::string name(c.arg_text(0));
    // Script mounts are never sound-only, so size() answers for every name they hold.
    c.engine.resources.mount(name, false);
    return c.push_int(0);
}

CallStatus sys_resource_unmount(SysCallContext& c) {
    std::string name(c.arg_text(0));
    c.engine.resources.unmount(name);
    return c.push_int(0);
}

constexpr SysCall kResourceCalls[] = {
    {"resource_mount", sys_resource_mount, "s name", "-",
     "mounts name.arc or the folder name after the mounts already there (mounted again in place)"},
    {"resource_unmount", sys_resource_unmount, "s name", "-", "removes a mount from the search list"},
};
// Checked at compile time, so no two calls in the table share a name.
static_assert(all_names_distinct(kResourceCalls));

} // namespace

std::span<const SysCall> resource_syscalls() {
    return kResourceCalls;
}

} // namespace tavrin
