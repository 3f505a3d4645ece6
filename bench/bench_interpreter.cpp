// The interpreter against Lua 5.4 on the same four programs, measured in the same run:
//   fib      fib(30) by recursion
//   loop     the sum of i % 7 for i = 1 .. 30,000,000
//   strcat   appending the decimal text of i % 10 to a string for i = 1 .. 200,000
//   array    filling an int array of 1,000,000 elements and summing it 20 times
// Each program is assembled into an object, written to a temporary game folder and run by a real
// Engine (headless, virtual clock) from game reset to the end of its main thread. The Lua program
// runs as a whole lua5.4 process, start-up included. Both results are checked; a wrong result
// aborts the benchmark. Reported: time (the engine), lua_ms, and ratio = engine / Lua; on a
// machine shared with other work the processor-time figures (cpu_ratio) are the steadier ones.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "common/crc32.h"
#include "support/test_platform.h"
#include "engine.h"
#include "platform/headless/headless_platform.h"
#include "script/code_builder.h"
#include "script/syscall.h"

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFibN = 30;
constexpr int32_t kLoopN = 30'000'000;
constexpr int32_t kStrcatN = 200'000;
constexpr int32_t kArrayN = 1'000'000;
constexpr int32_t kArrayPasses = 20;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_interpreter: %s\n", why.c_str());
    std::abort();
}

// --- Expected results, computed here ---------------------------------------------------------

int64_t fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int64_t loop_sum() {
    int64_t s = 0;
    for (int64_t i = 1; i <= kLoopN; ++i) s += i % 7;
    return s;
}

std::string strcat_text() {
    std::string s;
    for (int i = 1; i <= kStrcatN; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}

// The array holds a[i] = i; 20 passes overflow 32 bits, so the engine's wrapped sum is compared
// with Lua's 64-bit sum modulo 2^32.
int64_t array_sum() { return int64_t{kArrayPasses} * (int64_t{kArrayN} * (kArrayN - 1) / 2); }

// --- Assembling --------------------------------------------------------------------------------

uint32_t fn(const char* name) { return crc32(std::string("$") + name + "@GLOBAL"); }
const uint32_t kResult = crc32(std::string("@r@GLOBAL"));

uint16_t code(Op o) { return static_cast<uint16_t>(o); }
uint16_t set_pop(AssignOp o) { return static_cast<uint16_t>(kAssignVarPop + static_cast<uint16_t>(o)); }
uint16_t setel_pop(AssignOp o) { return static_cast<uint16_t>(kAssignElementPop + static_cast<uint16_t>(o)); }

// Locals are declared with 0829 and addressed by slot; `modifier` as in the var flags.
void load_local(CodeBuilder& b, int16_t slot, int32_t type = kTypeInt, int modifier = 0) {
    b.var(code(Op::Load), make_var_flags(kScopeLocal, type, 0, modifier), 0, slot);
}
void assign_local(CodeBuilder& b, AssignOp o, int16_t slot, int32_t type = kTypeInt) {
    b.var(set_pop(o), make_var_flags(kScopeLocal, type), 0, slot);
}
void store_result(CodeBuilder& b, int32_t type = kTypeInt) {
    b.var(set_pop(type == kTypeString ? AssignOp::SetString : AssignOp::SetInt), make_var_flags(kScopeGlobal, type),
          kResult);
}
void finish(CodeBuilder& b) {
    b.push_int(0);
    b.op(Op::Return);
}
constexpr int kPreIncrement = 1;
constexpr int kPostIncrement = 3;

std::string fib_object() {
    CodeBuilder b;
    auto recurse = b.new_label();
    b.function(fn("fib"));
    b.types(Op::ArgCheck, {kTypeInt});
    load_local(b, -2);
    b.push_int(2);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, recurse);
    load_local(b, -2);
    b.op(Op::Return);
    b.bind(recurse);
    load_local(b, -2);
    b.push_int(1);
    b.op(Op::SubInt);
    b.call(false, fn("fib"), 1);
    load_local(b, -2);
    b.push_int(2);
    b.op(Op::SubInt);
    b.call(false, fn("fib"), 1);
    b.op(Op::AddInt);
    b.op(Op::Return);

    b.function(fn("main"));
    b.push_int(kFibN);
    b.call(false, fn("fib"), 1);
    store_result(b);
    finish(b);
    return b.object();
}

// _i (slot 0), _s (slot 1): while (++_i <= N) _s += _i % 7;
std::string loop_object() {
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeInt});
    b.bind(top);
    load_local(b, 0, kTypeInt, kPreIncrement);
    b.push_int(kLoopN);
    b.op(Op::LeInt);
    b.jump(Op::JumpIfFalse, done);
    load_local(b, 0);
    b.push_int(7);
    b.op(Op::ModInt);
    assign_local(b, AssignOp::AddInt, 1);
    b.jump(Op::Jump, top);
    b.bind(done);
    load_local(b, 1);
    store_result(b);
    finish(b);
    return b.object();
}

// _i (slot 0), _s$ (slot 1): while (++_i <= N) _s$ += itoa$(_i % 10);
std::string strcat_object() {
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeString});
    b.bind(top);
    load_local(b, 0, kTypeInt, kPreIncrement);
    b.push_int(kStrcatN);
    b.op(Op::LeInt);
    b.jump(Op::JumpIfFalse, done);
    load_local(b, 0);
    b.push_int(10);
    b.op(Op::ModInt);
    b.sys(false, syscall_hash("itoa$"), 1);
    assign_local(b, AssignOp::AddString, 1, kTypeString);
    b.jump(Op::Jump, top);
    b.bind(done);
    load_local(b, 1, kTypeString);
    store_result(b, kTypeString);
    finish(b);
    return b.object();
}

// _a# (slot 0) = dim_create#(N); _i (1), _r (2), _s (3)
// while (_i < N) _a#[_i++] = _i;   (the value is pushed before the index)
// while (_r++ < 20) { _i = 0; while (_i < N) _s += _a#[_i++]; }
std::string array_object() {
    CodeBuilder b;
    auto fill = b.new_label(), filled = b.new_label(), pass = b.new_label(), sum = b.new_label(),
         summed = b.new_label(), done = b.new_label();
    const uint16_t element = make_var_flags(kScopeLocal, kTypeInt, 1);
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeIntArray, kTypeInt, kTypeInt, kTypeInt});
    b.push_int(kArrayN);
    b.sys(false, syscall_hash("dim_create#"), 1);
    assign_local(b, AssignOp::SetIntArray, 0, kTypeIntArray);

    b.bind(fill);
    load_local(b, 1);
    b.push_int(kArrayN);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, filled);
    load_local(b, 1);
    load_local(b, 1, kTypeInt, kPostIncrement);
    b.var(setel_pop(AssignOp::SetInt), element, 0, 0);
    b.jump(Op::Jump, fill);
    b.bind(filled);

    b.bind(pass);
    load_local(b, 2, kTypeInt, kPostIncrement);
    b.push_int(kArrayPasses);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, done);
    b.push_int(0);
    assign_local(b, AssignOp::SetInt, 1);
    b.bind(sum);
    load_local(b, 1);
    b.push_int(kArrayN);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, summed);
    load_local(b, 1, kTypeInt, kPostIncrement);
    b.var(code(Op::LoadElement), element, 0, 0);
    assign_local(b, AssignOp::AddInt, 3);
    b.jump(Op::Jump, sum);
    b.bind(summed);
    b.jump(Op::Jump, pass);

    b.bind(done);
    load_local(b, 3);
    store_result(b);
    finish(b);
    return b.object();
}

// --- A game folder, an engine and Lua -------------------------------------------------------------

using TempFolder = tavrin::test::TempDir;

// Boxes go to a temporary file; a report that would end the program ends the benchmark with the
// boxes shown instead.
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
    Game(const std::string& object_bytes) : boxes_(std::tmpfile()), platform_(boxes_) {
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

    bool has_syscall(const char* name) const { return engine_->script.find_syscall(syscall_hash(name)) != nullptr; }

    // Game reset, then "main" in the main thread until every thread has ended; the seconds taken.
    double run() {
        ScriptEngine& vm = engine_->script;
        std::clock_t cpu_start = std::clock();
        auto start = Clock::now();
        vm.game_reset();
        vm.objects.load("bench");
        auto address = vm.objects.find_function(fn("main"), 0);
        if (!address) fail("no main function");
        vm.find_thread(0)->frame().ip = *address;
        int reason = vm.run_scheduler();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        if (reason != kYieldMainFreed) fail("the scheduler returned " + std::to_string(reason));
        return seconds;
    }

    const Value& result() {
        const Value* v = engine_->script.globals.find(kResult, -1);
        if (!v) fail("the program left no result");
        return *v;
    }
    std::string_view result_text() { return engine_->script.heap.text(result().payload); }

    double cpu_seconds = 0; // processor time of the last run

private:
    TempFolder folder_;
    std::FILE* boxes_;
    BenchPlatform platform_;
    std::unique_ptr<Engine> engine_;
};

// Runs `source` with lua5.4 as a whole process; its standard output and the seconds taken.
struct LuaRun {
    std::string out;
    double seconds = 0;
    double cpu_seconds = 0; // user + system time of the process
};
double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}
LuaRun run_lua(const std::string& source) {
    static TempFolder folder;
    const std::string script = folder.path() + "/bench.lua";
    folder.write("bench.lua", source);
    LuaRun r;
    double cpu_start = children_cpu_seconds();
    auto start = Clock::now();
    std::FILE* p = popen(("lua5.4 " + script).c_str(), "r");
    if (!p) fail("cannot start lua5.4");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpu_seconds = children_cpu_seconds() - cpu_start;
    if (status != 0) fail("lua5.4 failed (is it installed?)");
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r;
}

// --- The benchmarks ----------------------------------------------------------------------------------

// One engine run and one Lua run per iteration, alternating, so both see the same machine state.
template <typename CheckEngine>
void compare(benchmark::State& state, const std::string& object, const std::string& lua, const std::string& lua_expected,
             const char* needs, CheckEngine check) {
    Game game(object);
    if (needs && !game.has_syscall(needs)) {
        state.SkipWithError((std::string("the system call ") + needs + " is not registered").c_str());
        return;
    }
    double engine_total = 0, lua_total = 0, engine_cpu = 0, lua_cpu = 0;
    for (auto _ : state) {
        double seconds = game.run();
        state.SetIterationTime(seconds);
        engine_total += seconds;
        engine_cpu += game.cpu_seconds;
        check(game);
        LuaRun l = run_lua(lua);
        if (l.out != lua_expected) fail("Lua printed " + l.out.substr(0, 60) + ", expected " + lua_expected.substr(0, 60));
        lua_total += l.seconds;
        lua_cpu += l.cpu_seconds;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engine_total / n * 1000;
    state.counters["lua_ms"] = lua_total / n * 1000;
    state.counters["ratio"] = engine_total / lua_total;
    state.counters["engine_cpu_ms"] = engine_cpu / n * 1000;
    state.counters["lua_cpu_ms"] = lua_cpu / n * 1000;
    state.counters["cpu_ratio"] = lua_cpu > 0 ? engine_cpu / lua_cpu : 0;
}

void expect_int(Game& game, int64_t expected) {
    const Value& v = game.result();
    if (v.type != kTypeInt || v.payload != static_cast<uint32_t>(expected))
        fail("the engine computed " + std::to_string(v.as_int()) + ", expected " +
             std::to_string(static_cast<int32_t>(static_cast<uint32_t>(expected))));
}

void BM_Fib(benchmark::State& state) {
    compare(state, fib_object(),
            "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
            "print(fib(" + std::to_string(kFibN) + "))\n",
            std::to_string(fib(kFibN)), nullptr, [](Game& g) { expect_int(g, fib(kFibN)); });
}

void BM_LoopSum(benchmark::State& state) {
    static const int64_t expected = loop_sum();
    compare(state, loop_object(),
            "local s = 0\nfor i = 1, " + std::to_string(kLoopN) + " do s = s + i % 7 end\nprint(s)\n",
            std::to_string(expected), nullptr, [](Game& g) { expect_int(g, expected); });
}

void BM_StringAppend(benchmark::State& state) {
    static const std::string expected = strcat_text();
    compare(state, strcat_object(),
            "local s = \"\"\nfor i = 1, " + std::to_string(kStrcatN) +
                " do s = s .. tostring(i % 10) end\nprint(#s, s:sub(1, 20), s:sub(-20))\n",
            std::to_string(expected.size()) + "\t" + expected.substr(0, 20) + "\t" + expected.substr(expected.size() - 20),
            "itoa$", [](Game& g) {
                if (g.result_text() != expected)
                    fail("the engine built a string of " + std::to_string(g.result_text().size()) + " bytes, not the expected text");
            });
}

void BM_ArraySum(benchmark::State& state) {
    compare(state, array_object(),
            "local n = " + std::to_string(kArrayN) + "\nlocal a = {}\nfor i = 1, n do a[i] = i - 1 end\n"
            "local s = 0\nfor r = 1, " + std::to_string(kArrayPasses) +
                " do for i = 1, n do s = s + a[i] end end\nprint(s)\n",
            std::to_string(array_sum()), "dim_create#", [](Game& g) { expect_int(g, array_sum()); });
}

BENCHMARK(BM_Fib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoopSum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StringAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArraySum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
