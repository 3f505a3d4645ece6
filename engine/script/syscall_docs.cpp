#include "script/syscall_docs.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "script/syscall_registry.h"

namespace tavrin {

std::string syscall_reference_markdown() {
    std::vector<const SysCall*> calls;
    for (std::span<const SysCall> table : all_syscall_tables())
        for (const SysCall& c : table) calls.push_back(&c);
    std::sort(calls.begin(), calls.end(), [](const SysCall* a, const SysCall* b) { return a->name < b->name; });

    std::string out =
        "# System calls\n\n"
        "Generated from the engine's system-call tables; do not edit by hand (the test\n"
        "`SyscallDocs.ReferenceMatchesTheTables` rewrites it when run with TAVRIN_UPDATE_DOCS=1).\n\n"
        "Arguments are listed first to last as a script writes them: `i` int, `f` float, `s` string,\n"
        "`a` array, `...` any further values; `[ ]` marks an optional argument. Every call returns\n"
        "one value; `-` means it returns int 0. Calls marked *frames* start or replace script code\n"
        "themselves (their result, if any, is the value the started code returns).\n\n"
        "| call | arguments | result | hash | what it does |\n|---|---|---|---|---|\n";
    for (const SysCall* c : calls) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "%08X", c->hash);
        out += "| `" + std::string(c->name) + "` | " + (c->args.empty() ? std::string("—") : std::string(c->args)) +
               " | " + std::string(c->result) + " | " + hash + " | " + std::string(c->summary) +
               (c->manages_stack ? " *(frames)*" : "") + " |\n";
    }
    return out;
}

} // namespace tavrin
