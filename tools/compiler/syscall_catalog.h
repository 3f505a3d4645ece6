// The system calls the compiler knows: names, argument counts and types, read at run time from
// the engine's own dispatch tables, so compiler and engine never disagree.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"

namespace tavrin::compiler {

struct SysSignature {
    std::string_view name;
    uint32_t hash = 0;
    std::vector<Type> params; // required first, then optional ones; Any accepts every type
    size_t required = 0;
    bool variadic = false;    // "...": any number of further arguments of any type
    Type result = Type::Int;
};

// nullptr when the engine has no system call of that name.
const SysSignature* find_syscall(std::string_view name);
// The name of a system-call hash, empty when unknown (the disassembler uses it).
std::string_view syscall_name(uint32_t hash);

} // namespace tavrin::compiler
