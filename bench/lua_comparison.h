// What the interpreter benchmarks share: the four programs' Lua versions and expected results, a
// game folder with a real Engine that runs an object's "$main@GLOBAL" from game reset to the end
// of its main thread (headless, virtual clock), lua5.4 run as a whole process, and the loop that
// alternates the two and reports engine_ms, lua_ms and ratio, plus processor times (cpu_ratio:
// the steadier figure on a machine shared with other work).
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "common/crc32.h"
#include "counting_renderer.h"
#include "engine.h"
#include "platform/headless/headless_platform.h"
#include "support/test_platform.h"

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "benchmark: %s\n", why.c_str());
    std::abort();
}

// --- The four programs: sizes, Lua versions and expected results --------------------------------

inline constexpr int32_t kFibN = 30;
inline constexpr int32_t kLoopN = 30'000'000;
inline constexpr int32_t kStrcatN = 200'000;
inline constexpr int32_t kArrayN = 1'000'000;
inline constexpr int32_t kArrayPasses = 20;

struct LuaProgram {
    std::string source;
    std::string output; // what it prints, without the final line break
};

inline int64_t fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
inline int64_t loop_sum() {
    int64_t s = 0;
    for (int64_t i = 1; i <= kLoopN; ++i) s += i % 7;
    return s;
}
inline std::string strcat_text() {
    std::string s;
    for (int i = 1; i <= kStrcatN; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}
// The array holds a[i] = i; 20 passes overflow 32 bits, so the engine's wrapped sum is compared
// with Lua's 64-bit sum modulo 2^32.
inline int64_t array_sum() { return int64_t{kArrayPasses} * (int64_t{kArrayN} * (kArrayN - 1) / 2); }

inline LuaProgram lua_fib() {
    return {"local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
            "print(fib(" + std::to_string(kFibN) + "))\n",
            std::to_string(fib(kFibN))};
}
inline LuaProgram lua_loop() {
    return {"local s = 0\nfor i = 1, " + std::to_string(kLoopN) + " do s = s + i % 7 end\nprint(s)\n",
            std::to_string(loop_sum())};
}
inline LuaProgram lua_strcat() {
    std::string expected = strcat_text();
    return {"local s = \"\"\nfor i = 1, " + std::to_string(kStrcatN) +
                " do s = s .. tostring(i % 10) end\nprint(#s, s:sub(1, 20), s:sub(-20))\n",
            std::to_string(expected.size()) + "\t" + expected.substr(0, 20) + "\t" + expected.substr(expected.size() - 20)};
}
inline LuaProgram lua_array() {
    return {"local n = " + std::to_string(kArrayN) + "\nlocal a = {}\nfor i = 1, n do a[i] = i - 1 end\n"
            "local s = 0\nfor r = 1, " + std::to_string(kArrayPasses) + " do for i = 1, n do s = s + a[i] end end\nprint(s)\n",
            std::to_string(array_sum())};
}

// --- A game folder and an engine -------------------------------------------------------------------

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
    explicit Game(const std::string& object_bytes) : boxes_(std::tmpfile()), platform_(boxes_) {
        folder_.write("scenario/bench.tvo", object_bytes);
        engine_ = std::make_unique<Engine>(platform_, folder_.path() + "/");
        engine_->resource_mode = ResourceMode::Development;
        engine_->diag.set_log_folder(folder_.path() + "/");
        engine_->script.clock.set_virtual(true);
        engine_->script.seed_random(1);
        engine_->resources.mount("scenario");
        default_renderer_ = engine_->text.renderer;
    }
    ~Game() {
        engine_.reset();
        std::fclose(boxes_);
    }

    bool has_syscall(const char* name) const { return engine_->script.find_syscall(syscall_hash(name)) != nullptr; }
    // false: message steps lay out and log their text with fixed-width characters and draw no
    // glyphs (the glyph renderer has benchmarks of its own).
    void set_text_drawing(bool on) { engine_->text.renderer = on ? default_renderer_ : &counting_renderer_; }
    // false: the interpreter's hot loop alone, as it ran before the fast form.
    void set_fast_form(bool on) { engine_->script.fast_form = on; }

    // The general steps one run takes (counted by an instruction budget, outside the timing).
    uint64_t count_steps() {
        constexpr uint64_t kPlenty = uint64_t{1} << 62;
        engine_->script.instruction_budget = kPlenty;
        run();
        uint64_t steps = kPlenty - engine_->script.instruction_budget;
        engine_->script.instruction_budget = 0;
        return steps;
    }

    // Game reset, then "$main@GLOBAL" in the main thread until every thread has ended; the
    // seconds taken (processor time in cpu_seconds).
    double run() {
        ScriptEngine& vm = engine_->script;
        std::clock_t cpu_start = std::clock();
        auto start = Clock::now();
        vm.game_reset();
        vm.objects.load("bench");
        auto address = vm.objects.find_function(crc32("$main@GLOBAL"), 0);
        if (!address) fail("no main function");
        vm.find_thread(0)->frame().ip = *address;
        int reason = vm.run_scheduler();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        if (reason != kYieldMainFreed) fail("the scheduler returned " + std::to_string(reason));
        return seconds;
    }

    // A global variable by its full name ("@r@GLOBAL").
    const Value& global(const char* name) {
        const Value* v = engine_->script.globals.find(crc32(name), -1);
        if (!v) fail(std::string("the program left no ") + name);
        return *v;
    }
    std::string_view text(const char* name) { return engine_->script.heap.text(global(name).payload); }

    double cpu_seconds = 0;

private:
    test::TempDir folder_;
    std::FILE* boxes_;
    BenchPlatform platform_;
    std::unique_ptr<Engine> engine_;
    MessageRenderer* default_renderer_ = nullptr;
    CountingRenderer counting_renderer_;
};

// The int result "@r" must be `expected` (modulo 2^32).
inline void expect_int(Game& game, int64_t expected) {
    const Value& v = game.global("@r@GLOBAL");
    if (v.type != kTypeInt || v.payload != static_cast<uint32_t>(expected))
        fail("the engine computed " + std::to_string(v.as_int()) + ", expected " +
             std::to_string(static_cast<int32_t>(static_cast<uint32_t>(expected))));
}

// --- Lua -----------------------------------------------------------------------------------------

struct LuaRun {
    std::string out;
    double seconds = 0;
    double cpu_seconds = 0; // user + system time of the process
};

inline double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

inline LuaRun run_lua(const std::string& source) {
    static test::TempDir folder;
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

// --- The comparison --------------------------------------------------------------------------------

// One engine run and one Lua run per iteration, alternating, so both see the same machine state.
template <typename CheckEngine>
void compare(benchmark::State& state, Game& game, const LuaProgram& lua, CheckEngine check) {
    double engine_total = 0, lua_total = 0, engine_cpu = 0, lua_cpu = 0;
    for (auto _ : state) {
        double seconds = game.run();
        state.SetIterationTime(seconds);
        engine_total += seconds;
        engine_cpu += game.cpu_seconds;
        check(game);
        LuaRun l = run_lua(lua.source);
        if (l.out != lua.output) fail("Lua printed " + l.out.substr(0, 60) + ", expected " + lua.output.substr(0, 60));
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
    state.counters["script_steps"] = static_cast<double>(game.count_steps());
}

} // namespace tavrin::bench
