/*
 * Builds, on first use, two lookup maps from every engine system-call table: name to a parsed
 * signature, and hash to name. describe splits each call's comma-separated argument description
 * into parameter types, counts the required ones, notes "...", and maps the one-letter result code
 * to a type. catalog() keeps both maps in a function-local static, so find_syscall and
 * syscall_name share one build and afterwards only look up.
 */
#include "syscall_catalog.h"

#include <unordered_map>

#include "script/syscall_registry.h"

namespace tavrin::compiler {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One argument of a table's description: "i name", "[s default]", "value", "...".
Type argument_type(std::string_view item) {
    // A type letter counts only when a space follows it, so "i name" gives Int and a bare "value"
    // gives Any.
    if (item.size() >= 2 && item[1] == ' ') {
        switch (item[0]) {
        case 'i': return Type::Int;
        case 'f': return Type::Float;
        case 's': return Type::String;
        default: return Type::Any; // "a": any array
        }
    }
    return Type::Any;
}

SysSignature describe(const SysCall& call) {
    SysSignature sig;
    sig.name = call.name;
    sig.hash = call.hash;
    std::string_view args = call.args;
    while (!args.empty()) {
        size_t comma = args.find(',');
        std::string_view item = trim(args.substr(0, comma));
        // With no further comma the rest is consumed, so the loop ends after this item.
        args = comma == std::string_view::npos ? std::string_view{} : args.substr(comma + 1);
        if (item.empty()) continue;
        if (item == "...") {
            sig.variadic = true;
            continue;
        }
        bool optional = item.front() == '[';
        // Drops the brackets of "[s default]" and trims, leaving "s default" for argument_type.
        if (optional) item = trim(item.substr(1, item.size() - 2));
        sig.params.push_back(argument_type(item));
        // required is the count up to the last non-optional item: "i a, [s b]" gives two params
        // with required 1.
        if (!optional) sig.required = sig.params.size();
    }
    std::string_view r = call.result;
    if (r == "i" || r == "-") sig.result = Type::Int;
    else if (r == "f") sig.result = Type::Float;
    else if (r == "s") sig.result = Type::String;
    else if (r == "a") sig.result = type_of_suffix(call.name);
    else sig.result = Type::Any;
    return sig;
}

struct Catalog {
    std::unordered_map<std::string_view, SysSignature> by_name;
    std::unordered_map<uint32_t, std::string_view> names;
    Catalog() {
        for (auto table : all_syscall_tables())
            for (const SysCall& call : table) {
                // emplace keeps the first entry when a name or hash repeats across tables.
                by_name.emplace(call.name, describe(call));
                names.emplace(call.hash, call.name);
            }
    }
};

const Catalog& catalog() {
    static const Catalog c;
    return c;
}

} // namespace

const SysSignature* find_syscall(std::string_view name) {
    auto it = catalog().by_name.find(name);
    return it == catalog().by_name.end() ? nullptr : &it->second;
}

std::string_view syscall_name(uint32_t hash) {
    auto it = catalog().names.find(hash);
    return it == catalog().names.end() ? std::string_view{} : it->second;
}

} // namespace tavrin::compiler
