// The interpreter against Lua 5.4 on the four programs of bench/programs/, compiled by the
// script compiler (the tavrin_compiler library, as tavrinc does) instead of assembled by hand:
//   fib      fib(30) by recursion
//   loop     the sum of i % 7 for i = 1 .. 30,000,000
//   strcat   appending the decimal text of i % 10 to a string for i = 1 .. 200,000
//   array    filling an int array of 1,000,000 elements and summing it 20 times
//   story    a game's script in miniature: story lines, system calls with string arguments, a
//            switch over a choice, global and group variables (20,000 rounds)
// Each program runs twice: compiled as tavrinc compiles by default (a line mark for each
// statement line) and with --no-line-marks. Engine and Lua run as lua_comparison.h says; both
// results are checked.
#include <fstream>
#include <sstream>
#include <string>

#include "compiler.h"
#include "lua_comparison.h"
#include "script/fast_code.h"
#include "script/object_file.h"
#include "script/object_store.h"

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

// The story program's Lua counterpart: read marks as a table, text into a buffer, the switch as
// a chain of comparisons, globals as fields of a table.
LuaProgram lua_story() {
    return {"local marks, buffer = {}, {}\n"
            "local G = {visits = 0, errors = 0, ['affection@STORY'] = 0}\n"
            "local function line(n, text) local was = marks[n]; marks[n] = true; buffer[#buffer + 1] = text; return was end\n"
            "local function route(c) if c == 0 then return 'mio' elseif c == 1 then return 'rin' elseif c == 2 then return 'sora' end return 'none' end\n"
            "for i = 0, 19999 do\n"
            "  line(17, 'The rain had stopped by the time I reached the station.')\n"
            "  line(18, '\\x81\\x75\\x92\\x78\\x82\\xa2\\x82\\xe6\\x81\\x76')\n"
            "  line(19, tostring(G.visits) .. ' visits so far.')\n"
            "  local choice = i % 3\n"
            "  local name = route(choice)\n"
            "  G['last'] = name\n"
            "  G['affection@STORY'] = G['affection@STORY'] + string.len(name)\n"
            "  G.visits = G.visits + 1\n"
            "  if G['visits'] ~= G.visits then G.errors = G.errors + 1 end\n"
            "end\n"
            "print(G['affection@STORY'] + G.errors)\n",
            "66666"};
}

// The message layer lays out and logs the text (line breaking, backlog, read-skip) but draws no
// glyphs: drawing is the glyph renderer's work, measured in bench_glyphs and bench_message.
void BM_CompiledStory(benchmark::State& state) {
    Game game(compile_program("story", true));
    game.set_text_drawing(false);
    compare(state, game, lua_story(), [](Game& g) { expect_int(g, 66666); });
}

// --- Translation cost ------------------------------------------------------------------------------

// A script of 100,000 lines as a game's would be: functions of story text, assignments to locals
// and globals, conditions, a switch, calls of system calls and of each other.
std::string large_source() {
    std::string src;
    int lines = 0;
    for (int f = 0; lines < 100'000; ++f) {
        std::string n = std::to_string(f);
        src += "func scene" + n + "(_a) {\n    var _x, _i, _name$;\n";
        lines += 2;
        for (int block = 0; block < 8; ++block) {
            std::string b = std::to_string(block);
            src += "    _x = _a * " + b + " + " + n + ";\n"
                   "    if (_x > 10 && @flag" + b + " == 0) {\n"
                   "        @flag" + b + "@SCENE = _x % 7;\n"
                   "        _name$ = \"scene " + n + "\";\n"
                   "    }\n"
                   "    story {\n"
                   "        The " + b + "th line of scene " + n + " goes on for a while, as lines do.\n"
                   "        「台詞の" + b + "行目」\n"
                   "        {_x} and {_name$}.\n"
                   "    }\n"
                   "    switch (_x % 4) {\n"
                   "    case 0: @route = 1; break;\n"
                   "    case 1, 2: @route = 2; break;\n"
                   "    default: @route = strlen(_name$); break;\n"
                   "    }\n"
                   "    for (_i = 0; _i < 3; _i++) @count += _i;\n";
            lines += 16;
        }
        src += (f > 0 ? "    return scene" + std::to_string(f - 1) + "(_x);\n" : "    return _x;\n");
        src += "}\n";
        lines += 2;
    }
    return src;
}

void BM_TranslateLargeScript(benchmark::State& state) {
    compiler::CompileOptions options;
    options.file_name = "large";
    auto r = compiler::compile_source(large_source(), options);
    if (!r.ok) fail(r.messages("large"));
    auto image = parse_object(r.object);
    if (!image) fail("the large object does not parse");
    ScriptObject object;
    object.code = std::move(image->code);
    object.code_size = image->code_size;
    object.base = 0x10;
    size_t memory = 0, records = 0;
    for (auto _ : state) {
        FastCode fc = translate(object);
        memory = fc.memory_bytes();
        records = fc.ops.size();
        benchmark::DoNotOptimize(fc.ops.data());
    }
    state.counters["code_bytes"] = object.code_size;
    state.counters["records"] = static_cast<double>(records);
    state.counters["fast_form_bytes"] = static_cast<double>(memory);
    state.counters["bytes_per_code_byte"] = static_cast<double>(memory) / object.code_size;
}

BENCHMARK(BM_CompiledFib)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledLoopSum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledStringAppend)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledArraySum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledStory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TranslateLargeScript)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
