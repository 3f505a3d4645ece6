// System calls: the contract between the interpreter and every built-in call.
//
// A call takes its arguments from the current thread's stack, the first argument on top, reads
// them in place and pushes exactly one result (int 0 when it has none), returning Done. The
// dispatcher then collapses the stack. A call that must wait returns Wait instead: nothing is
// collapsed and the same instruction runs again in the thread's next slice; the frame's two wait
// words keep its state between runs (a deadline of 0 means this is the first run).
//
// Each subsystem declares a table of SysCall rows; the name hash is computed at compile time.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/crc32.h"
#include "script/thread.h"
#include "script/value.h"

namespace tavrin {

struct Engine;
class ScriptEngine;

enum class CallStatus { Done, Wait };

// The hash of "$" + name + "@TAVRIN_INTER".
constexpr uint32_t syscall_hash(std::string_view name) {
    uint32_t h = 0xFFFFFFFFu;
    auto feed = [&h](std::string_view s) {
        for (char c : s) h = detail::kCrc32Table[(h ^ static_cast<uint8_t>(c)) & 0xFF] ^ (h >> 8);
    };
    feed("$");
    feed(name);
    feed("@TAVRIN_INTER");
    return ~h;
}
static_assert(syscall_hash("system_end") == crc32("$system_end@TAVRIN_INTER"));

class SysCallContext;
using SysCallHandler = CallStatus (*)(SysCallContext&);

struct SysCall {
    constexpr SysCall(std::string_view n, SysCallHandler fn, std::string_view a, std::string_view r,
                      std::string_view s, bool own_stack = false)
        : name(n), hash(syscall_hash(n)), handler(fn), args(a), result(r), summary(s), manages_stack(own_stack) {}

    std::string_view name;
    uint32_t hash;
    SysCallHandler handler;
    std::string_view args;    // e.g. "i s [i]": i int, f float, s string, a array, ... any; [] optional
    std::string_view result;  // "i", "f", "s", "a" or "-" (nothing: int 0)
    std::string_view summary; // one line for docs/syscalls.md
    bool manages_stack;       // frames and stack handled by the call itself (call, exec, events, threads)
};

// What a handler sees: the engine, the thread and its arguments.
class SysCallContext {
public:
    SysCallContext(Engine& e, ScriptEngine& v, ScriptThread& t, int argc, bool discard)
        : engine(e), vm(v), thread(t), argc_(argc), discard_(discard) {}

    Engine& engine;
    ScriptEngine& vm;
    ScriptThread& thread;

    int argc() const { return argc_; }
    bool discards_result() const { return discard_; }
    Frame& frame() { return thread.frame(); }

    // Argument k (0 = first): the entry at top - 1 - k. Out-of-range k gives a dummy int 0.
    const Value& arg(int k) const;
    int32_t arg_int(int k) const;     // an int, or a float truncated
    float arg_float(int k) const;     // a float, or an int converted
    std::string_view arg_text(int k) const; // the string's bytes; empty for other types
    bool has_arg(int k) const { return k >= 0 && k < argc_; }

    // Results: exactly one per completed call.
    CallStatus push_int(int32_t v);
    CallStatus push_float(float v);
    CallStatus push_string(std::string_view sjis);
    CallStatus push_value(const Value& v); // retains a reference value
    CallStatus wait() { return CallStatus::Wait; }

private:
    int argc_;
    bool discard_;
};

} // namespace tavrin
