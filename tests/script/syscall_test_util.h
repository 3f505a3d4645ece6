// Test helper for system calls: assembles "@r = name(args...)" (or the call alone) and runs it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_encoding.h"
#include "support/script_harness.h"

namespace tavrin::test {

// One literal argument.
struct Arg {
    enum class Kind { Int, Float, String } kind = Kind::Int;
    int32_t i = 0;
    float f = 0;
    std::string s;

    Arg(int32_t v) : kind(Kind::Int), i(v) {}
    Arg(float v) : kind(Kind::Float), f(v) {}
    Arg(const char* v) : kind(Kind::String), s(v) {}
    Arg(std::string v) : kind(Kind::String), s(std::move(v)) {}
};

// Pushes the arguments as the compiler does (last first) and calls `name`.
inline void emit_call(CodeBuilder& b, std::string_view name, const std::vector<Arg>& args,
                      bool discard = false) {
    for (size_t k = args.size(); k-- > 0;) {
        const Arg& a = args[k];
        if (a.kind == Arg::Kind::Int)
            b.push_int(a.i);
        else if (a.kind == Arg::Kind::Float)
            b.push_float(a.f);
        else
            b.push_string(a.s);
    }
    sys(b, name, static_cast<uint16_t>(args.size()), discard);
}

// Runs "@r = name(args...)" in a fresh main thread; false when the run did not end normally.
inline bool run_call(ScriptHarness& h, std::string_view name, const std::vector<Arg>& args,
                     int32_t result_type = kTypeInt) {
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, name, args);
    store_global(b, "@r", result_type);
    b.op(Op::Return);
    h.add_object("t", b);
    return h.run("t", fn("main")) == kYieldMainFreed;
}

// Shift-JIS from a UTF-8 literal.
inline std::string sj(std::string_view utf8) {
    return utf8_to_cp932(utf8).value_or("<bad>");
}

} // namespace tavrin::test
