// System calls on the text files of scripts: reading a data file field by field, writing lines.
// The files themselves live in engine.files (ScriptFiles); these calls check what the script
// passes and report misuse.

#include <string>

#include "config/c_int.h"
#include "engine.h"
#include "script/syscall_table_check.h"
#include "script/syscalls.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

int32_t int_arg(const SysCallContext& c, int k) {
    const Value& v = c.arg(k);
    return v.type == kTypeFloat ? truncate_to_int(v.as_float()) : v.as_int();
}

CallStatus sys_file_open(SysCallContext& c) {
    std::string name(c.arg_text(0));
    return c.push_int(c.engine.files.open_read(c.engine.resources, name));
}

CallStatus sys_file_create(SysCallContext& c) {
    std::string name(c.arg_text(0));
    // Scripts write inside the game folder only.
    if (!ScriptFiles::stays_inside(name)) {
        c.vm.report(msg::kFileOutsideGame, "file_create", name.c_str());
        return c.push_int(0);
    }
    return c.push_int(c.engine.files.create(name));
}

// The next field, or nothing after reporting a handle that is not open for reading.
std::optional<std::string> read_field(SysCallContext& c, const char* call_name) {
    int32_t handle = int_arg(c, 0);
    std::optional<std::string> field = c.engine.files.read_field(handle);
    if (!field) c.vm.report(msg::kFileBadHandle, call_name, handle);
    return field;
}

CallStatus sys_file_read(SysCallContext& c) {
    std::optional<std::string> field = read_field(c, "file_read");
    return c.push_int(field ? parse_c_int(*field) : 0); // an empty field gives 0
}

CallStatus sys_file_read_text(SysCallContext& c) {
    std::optional<std::string> field = read_field(c, "file_read$");
    return c.push_string(field ? *field : std::string());
}

CallStatus sys_file_puts(SysCallContext& c) {
    int32_t handle = int_arg(c, 0);
    std::string text(c.arg_text(1));
    if (!c.engine.files.puts(handle, text)) {
        c.vm.report(msg::kFileBadHandle, "file_puts", handle);
        return c.push_int(0);
    }
    return c.push_int(handle);
}

constexpr SysCall kFileCalls[] = {
    {"file_open", sys_file_open, "s name", "i",
     "opens a text file for reading through the game's data folders and archives; a handle, or 0"},
    {"file_create", sys_file_create, "s name", "i",
     "creates (empties) a text file in the game folder; a handle, or 0"},
    {"file_read", sys_file_read, "i handle", "i", "the next comma-separated field as a number (empty: 0)"},
    {"file_read$", sys_file_read_text, "i handle", "s",
     "the next comma-separated field, trimmed, without comments (\";\" or \"//\")"},
    {"file_puts", sys_file_puts, "i handle, s text", "i",
     "writes the text and a line break; returns the handle"},
};
static_assert(all_names_distinct(kFileCalls));

} // namespace

std::span<const SysCall> file_syscalls() {
    return kFileCalls;
}

} // namespace tavrin
