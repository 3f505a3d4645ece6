// CPU used by an idle engine: a game whose only thread waits for input, run headless on the real
// clock for 10 seconds (tavrin --headless GAME --run-ms=10000). The goal is under 1 % of one core.
// Reported: cpu_ms (user + system time of the tavrin process) and core_percent.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "support/test_platform.h"
#include "script/code_builder.h"
#include "script/syscall.h"

extern char** environ;

namespace {

using namespace tavrin;

constexpr int kRunMs = 10000;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_idle: %s\n", why.c_str());
    std::abort();
}

// The start object: "$init@GLOBAL" returns at once; the entry function waits for input for ever.
std::string idle_start_object() {
    CodeBuilder b;
    b.function(crc32("$init@GLOBAL"));
    b.push_int(0);
    b.op(Op::Return);
    auto again = b.new_label();
    b.function(crc32("$main@GLOBAL"));
    b.entry();
    b.bind(again);
    b.sys(true, syscall_hash("wait_input"), 0);
    b.jump(Op::Jump, again);
    return b.object();
}

using TempFolder = tavrin::test::TempDir;

struct ChildRun {
    int exit_code = -1;
    double cpu_seconds = 0;
    double wall_seconds = 0;
};

// Runs a program and waits for it; its exit code and the CPU time it used.
ChildRun run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) fail("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) fail("wait4 failed");
    ChildRun r;
    r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    r.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return r;
}

// The engine is built beside this benchmark.
std::string engine_path() {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return (std::filesystem::path(self).parent_path() / "tavrin").string();
}

void BM_IdleWaitInput(benchmark::State& state) {
    TempFolder game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Idle\n");
    game.write("scenario/start.tvo", idle_start_object());
    const std::string engine = engine_path();
    if (!std::filesystem::exists(engine)) {
        state.SkipWithError(("no engine at " + engine).c_str());
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        ChildRun r = run_child({engine, "--headless", "--settings-dir=" + settings.path(),
                                "--run-ms=" + std::to_string(kRunMs), game.path()});
        if (r.exit_code != 2) fail("the engine exited with " + std::to_string(r.exit_code) + ", not 2 (--run-ms)");
        state.SetIterationTime(r.cpu_seconds);
        cpu += r.cpu_seconds;
        wall += r.wall_seconds;
    }
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1000;
    state.counters["wall_ms"] = wall / static_cast<double>(state.iterations()) * 1000;
    state.counters["core_percent"] = cpu / wall * 100;
}

BENCHMARK(BM_IdleWaitInput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
