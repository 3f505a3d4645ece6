// The interpreter against Lua 5.4 on the four programs of bench/programs/, compiled by the
// script compiler (the tavrin_compiler library, as tavrinc does) instead of assembled by hand:
//   fib      fib(30) by recursion
//   loop     the sum of i % 7 for i = 1 .. 30,000,000
//   strcat   appending the decimal text of i % 10 to a string for i = 1 .. 200,000
//   array    filling an int array of 1,000,000 elements and summing it 20 times
// Each program runs twice: compiled as tavrinc compiles by default (a line mark for each
// statement line) and with --no-line-marks. Engine and Lua run as lua_comparison.h says; both
// results are checked.
#include <fstream>
#include <sstream>
#include <string>

#include "compiler.h"
#include "lua_comparison.h"

namespace {

using namespace tavrin;
using namespace tavrin::bench;

// --- Compiling ------------------------------------------------------------------------------------

std::string compile_program(const char* name, bool line_marks) {
    std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/bench/programs/" + name + ".tvs", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    compiler::CompileOptions options;
    options.file_name = name;
    options.statement_line_marks = line_marks;
    auto r = compiler::compile_source(text.str(), options);
    if (!r.ok) fail(r.messages(name));
    return r.object;
}

// --- The benchmarks ----------------------------------------------------------------------------------

// Argument: 1 = a line mark per statement line (tavrinc's default), 0 = --no-line-marks.
bool line_marks(const benchmark::State& state) { return state.range(0) != 0; }

void BM_CompiledFib(benchmark::State& state) {
    Game game(compile_program("fib", line_marks(state)));
    compare(state, game, lua_fib(), [](Game& g) { expect_int(g, fib(kFibN)); });
}

void BM_CompiledLoopSum(benchmark::State& state) {
    static const int64_t expected = loop_sum();
    Game game(compile_program("loop", line_marks(state)));
    compare(state, game, lua_loop(), [](Game& g) { expect_int(g, expected); });
}

void BM_CompiledStringAppend(benchmark::State& state) {
    static const std::string expected = strcat_text();
    Game game(compile_program("strcat", line_marks(state)));
    compare(state, game, lua_strcat(), [](Game& g) {
        if (g.text("@r$@GLOBAL") != expected) fail("the engine built the wrong string");
    });
}

void BM_CompiledArraySum(benchmark::State& state) {
    Game game(compile_program("array", line_marks(state)));
    compare(state, game, lua_array(), [](Game& g) { expect_int(g, array_sum()); });
}

BENCHMARK(BM_CompiledFib)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledLoopSum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledStringAppend)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledArraySum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
