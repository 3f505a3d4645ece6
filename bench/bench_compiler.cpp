// The script compiler on a generated script of 100,000 lines (goal: under 2 s): functions with
// locals, arithmetic, conditions, loops, calls, switches and story blocks, in the mix of a game.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler.h"

namespace {

// The generator stops adding functions once the count passes this less 60, so the finished script
// ends a little under 100,000 lines.
constexpr int kTargetLines = 100'000;

// About 50 lines per function: mostly story text, the rest code.
std::string generated_script(int& lines) {
    std::string s;
    lines = 0;
    // Every emitted line goes through here, so `lines` (the caller's counter, returned by
    // reference) always matches the number of newlines in `s`.
    auto line = [&](const std::string& text) {
        s += text;
        s += '\n';
        ++lines;
    };
    line("func init() {}");
    // The check runs only before each function. A function adds 49 lines and main adds 3 more, so
    // the 60-line margin keeps the total below kTargetLines. For example, a last function that
    // starts at 99,939 lines ends at 99,988, and the script ends at 99,991.
    for (int f = 0; lines < kTargetLines - 60; ++f) {
        std::string n = std::to_string(f);
        line("func scene" + n + "(_a, _b%) {");
        line("    var _i, _s$ = \"scene " + n + "\", _list# = dim_create#(8);");
        line("    for (_i = 0; _i < 8; _i++) _list#[_i] = _i * _a + " + n + ";");
        line("    if (@flag" + n + " > 0 && _b% < 2.5) {");
        line("        @count += _list#[3] % 7;");
        line("    } else {");
        line("        _s$ += itoa$(_a);");
        line("    }");
        line("    switch (_a) {");
        line("    case 0: @route = 1; break;");
        line("    case 1: @route = 2; break;");
        line("    case 2: @route = 3; break;");
        line("    default: @route = 0;");
        line("    }");
        line("    story {");
        // The 30 story lines make up most of each function's 49 lines, matching the mostly-text
        // mix of a game script.
        for (int k = 0; k < 30; ++k)
            line("        「台詞の" + std::to_string(k) + "行目です。」と彼女は言った。[wait 100]The line goes on.");
        line("    }");
        line("    return _a + int(_b%);");
        line("}");
        line("");
    }
    line("entry func main() {");
    line("    wait(1);");
    line("}");
    return s;
}

void BM_Compile100kLines(benchmark::State& state) {
    int lines = 0;
    // The script is generated once, outside the timed loop, so only compilation is measured.
    std::string source = generated_script(lines);
    size_t object_size = 0;
    for (auto _ : state) {
        auto r = tavrin::compiler::compile_source(source, {});
        // A failed compile prints at most the first 2000 characters of its messages and aborts, so
        // a broken generator never yields a timing.
        if (!r.ok) {
            std::fputs(r.messages("generated").substr(0, 2000).c_str(), stderr);
            std::abort();
        }
        // The object size is the same on every pass; the last one is kept for the object_MB
        // counter.
        object_size = r.object.size();
        benchmark::DoNotOptimize(r.object.data());
    }
    state.counters["lines"] = lines;
    state.counters["source_MB"] = static_cast<double>(source.size()) / 1e6;
    state.counters["object_MB"] = static_cast<double>(object_size) / 1e6;
    // An iteration-invariant rate multiplies `lines` by the iteration count and divides by the
    // total time, giving compiled lines per second.
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

// A fixed count of five runs, since one pass over the large script takes long enough to time on
// its own.
BENCHMARK(BM_Compile100kLines)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
