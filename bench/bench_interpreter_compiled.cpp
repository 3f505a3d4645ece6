// The interpreter against Lua 5.4 on the four programs of bench/programs/, compiled by the
// script compiler (the tavrin_compiler library, as tavrinc does) instead of assembled by hand:
//   fib      fib(30) by recursion
//   loop     the sum of i % 7 for i = 1 .. 30,000,000
//   strcat   appending the decimal text of i % 10 to a string for i = 1 .. 200,000
//   array    filling an int array of 1,000,000 elements and summing it 20 times
// Each program runs twice: compiled as tavrinc compiles by default (a line mark for each
// statement line) and with --no-line-marks. Each object runs in a real Engine (headless, virtual
// clock) from game reset to the end of its main thread; Lua runs as a whole lua5.4 process.
// Both results are checked. Reported: time (the engine), lua_ms, and ratio = engine / Lua.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/crc32.h"
#include "compiler.h"
#include "engine.h"
#include "platform/headless/headless_platform.h"
#include "script/syscall.h"
#include "support/test_platform.h"

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_interpreter_compiled: %s\n", why.c_str());
    std::abort();
}

// --- Expected results ----------------------------------------------------------------------------

int64_t fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int64_t loop_sum() {
    int64_t s = 0;
    for (int64_t i = 1; i <= 30'000'000; ++i) s += i % 7;
    return s;
}
std::string strcat_text() {
    std::string s;
    for (int i = 1; i <= 200'000; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}
// 20 passes overflow 32 bits: the engine's wrapped sum is compared modulo 2^32.
int64_t array_sum() { return int64_t{20} * (int64_t{1'000'000} * (1'000'000 - 1) / 2); }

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

// --- A game folder, an engine and Lua -------------------------------------------------------------

class BenchPlatform : public HeadlessPlatform {
public:
    explicit BenchPlatform(std::FILE* boxes) : HeadlessPlatform(false, boxes), boxes_(boxes) {}

protected:
    void before_exit(int code) override {
        std::rewind(boxes_);
        char line[512];
        while (std::fgets(line, sizeof line, boxes_)) std::fputs(line, stderr);
        fail("the engine ended the program with exit code " + std::to_string(code));
    }

private:
    std::FILE* boxes_;
};

class Game {
public:
    explicit Game(const std::string& object_bytes) : boxes_(std::tmpfile()), platform_(boxes_) {
        folder_.write("scenario/bench.tvo", object_bytes);
        engine_ = std::make_unique<Engine>(platform_, folder_.path() + "/");
        engine_->resource_mode = ResourceMode::Development;
        engine_->diag.set_log_folder(folder_.path() + "/");
        engine_->script.clock.set_virtual(true);
        engine_->script.seed_random(1);
        engine_->resources.mount("scenario");
    }
    ~Game() {
        engine_.reset();
        std::fclose(boxes_);
    }

    double run() {
        ScriptEngine& vm = engine_->script;
        auto start = Clock::now();
        vm.game_reset();
        vm.objects.load("bench");
        auto address = vm.objects.find_function(crc32("$main@GLOBAL"), 0);
        if (!address) fail("no main function");
        vm.find_thread(0)->frame().ip = *address;
        int reason = vm.run_scheduler();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (reason != kYieldMainFreed) fail("the scheduler returned " + std::to_string(reason));
        return seconds;
    }

    const Value& global(const char* name) {
        const Value* v = engine_->script.globals.find(crc32(name), -1);
        if (!v) fail(std::string("the program left no ") + name);
        return *v;
    }
    std::string_view text(const char* name) { return engine_->script.heap.text(global(name).payload); }

private:
    test::TempDir folder_;
    std::FILE* boxes_;
    BenchPlatform platform_;
    std::unique_ptr<Engine> engine_;
};

struct LuaRun {
    std::string out;
    double seconds = 0;
};
LuaRun run_lua(const std::string& source) {
    static test::TempDir folder;
    const std::string script = folder.path() + "/bench.lua";
    folder.write("bench.lua", source);
    LuaRun r;
    auto start = Clock::now();
    std::FILE* p = popen(("lua5.4 " + script).c_str(), "r");
    if (!p) fail("cannot start lua5.4");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) fail("lua5.4 failed (is it installed?)");
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r;
}

// --- The benchmarks ----------------------------------------------------------------------------------

template <typename Check>
void compare(benchmark::State& state, const char* program, const std::string& lua, const std::string& lua_expected,
             Check check) {
    Game game(compile_program(program, state.range(0) != 0));
    double engine_total = 0, lua_total = 0;
    for (auto _ : state) {
        double seconds = game.run();
        state.SetIterationTime(seconds);
        engine_total += seconds;
        check(game);
        LuaRun l = run_lua(lua);
        if (l.out != lua_expected) fail("Lua printed " + l.out.substr(0, 60) + ", expected " + lua_expected.substr(0, 60));
        lua_total += l.seconds;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engine_total / n * 1000;
    state.counters["lua_ms"] = lua_total / n * 1000;
    state.counters["ratio"] = engine_total / lua_total;
}

void expect_int(Game& game, int64_t expected) {
    const Value& v = game.global("@r@GLOBAL");
    if (v.type != kTypeInt || v.payload != static_cast<uint32_t>(expected))
        fail("the engine computed " + std::to_string(v.as_int()) + ", expected " +
             std::to_string(static_cast<int32_t>(static_cast<uint32_t>(expected))));
}

void BM_CompiledFib(benchmark::State& state) {
    compare(state, "fib",
            "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nprint(fib(30))\n",
            std::to_string(fib(30)), [](Game& g) { expect_int(g, fib(30)); });
}

void BM_CompiledLoopSum(benchmark::State& state) {
    static const int64_t expected = loop_sum();
    compare(state, "loop", "local s = 0\nfor i = 1, 30000000 do s = s + i % 7 end\nprint(s)\n", std::to_string(expected),
            [](Game& g) { expect_int(g, expected); });
}

void BM_CompiledStringAppend(benchmark::State& state) {
    static const std::string expected = strcat_text();
    compare(state, "strcat",
            "local s = \"\"\nfor i = 1, 200000 do s = s .. tostring(i % 10) end\nprint(#s, s:sub(1, 20), s:sub(-20))\n",
            std::to_string(expected.size()) + "\t" + expected.substr(0, 20) + "\t" + expected.substr(expected.size() - 20),
            [](Game& g) {
                if (g.text("@r$@GLOBAL") != expected) fail("the engine built the wrong string");
            });
}

void BM_CompiledArraySum(benchmark::State& state) {
    compare(state, "array",
            "local n = 1000000\nlocal a = {}\nfor i = 1, n do a[i] = i - 1 end\n"
            "local s = 0\nfor r = 1, 20 do for i = 1, n do s = s + a[i] end end\nprint(s)\n",
            std::to_string(array_sum()), [](Game& g) { expect_int(g, array_sum()); });
}

// Argument: 1 = a line mark per statement line (tavrinc's default), 0 = --no-line-marks.
BENCHMARK(BM_CompiledFib)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledLoopSum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledStringAppend)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledArraySum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
