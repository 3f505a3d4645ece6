// The real window's costs, on whatever display DISPLAY names (run it under
// xvfb-run -a -s "-screen 0 1280x800x24" for the figures in README.md):
//  - presentation per frame, upload + present, in both paths: the whole 640 x 480 picture, one
//    changed strip, at scale 1 and scaled to a 1.5x window;
//  - start-up of examples/hello to its first shown frame (wall time of a run that ends after the
//    first pass) and the peak resident memory of that run;
//  - idle CPU of the real window while the game waits (a still scene that waits for a click).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/draw/worker_pool.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/presentation_scaler.h"
#include "support/test_platform.h"

namespace tavrin {
namespace {

constexpr int kW = 640, kH = 480;

// The screen page; the software path scales it with the engine's scaler, as the window does.
struct Frame {
    std::unique_ptr<Page> page = make_page(kW, kH, 32);
    std::span<uint8_t> pixels{page->pixels(), page->byte_size()};
    Frame() {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 2560);
    }
};

// Arguments: 0 software / 1 renderer; window scale in percent; 1 whole picture / 0 one strip.
void BM_Present(benchmark::State& state) {
    bool accelerated = state.range(0) != 0;
    int scale = static_cast<int>(state.range(1));
    bool whole = state.range(2) != 0;
    SdlPlatform platform;
    std::string reason;
    if (!platform.start(reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    WindowRequest request;
    request.title = "bench present";
    request.client_width = kW * scale / 100;
    request.client_height = kH * scale / 100;
    request.accelerated = accelerated;
    request.resizable = true;
    if (!platform.open_window(request)) {
        state.SkipWithError("no window");
        return;
    }
    Frame frame;
    Placement placement{0, 0, request.client_width, request.client_height, scale / 100.0, scale / 100.0, false};
    std::vector<uint8_t> flags(kPresentRows * kPresentColumns, 0);
    draw::WorkerPool workers;
    PresentationScaler scaler(workers);
    scaler.set_screen(frame.page.get());
    PlatformEvent e;
    for (auto _ : state) {
        if (!whole) flags[4 * kPresentColumns + 7] = 1;
        frame.pixels[static_cast<size_t>(kW) * 4 * 250 + 4 * 300] ^= 0xFF; // inside that strip
        PresentRequest r{FrameView{frame.pixels.data(), kW, kH, kW * 4}, placement, flags, whole, &scaler};
        platform.present(r);
        while (platform.poll_event(e, 0)) {
        }
    }
    state.SetLabel(platform.accelerated() ? "renderer" : "software");
}
BENCHMARK(BM_Present)
    ->ArgsProduct({{0, 1}, {100, 150}, {1, 0}})
    ->ArgNames({"renderer", "scale%", "whole"})
    ->Unit(benchmark::kMicrosecond);

std::string bin_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

struct ChildRun {
    double wall_ms = 0;
    double cpu_ms = 0;
    long max_rss_kib = 0;
    int status = -1;
};

ChildRun run_child(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    run.max_rss_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// --run-ms=1 ends the run in its first scheduler pass, after the first frame was composed and
// presented.
void BM_StartupToFirstFrame(benchmark::State& state) {
    std::string hello = std::string(TAVRIN_SOURCE_DIR) + "/examples/hello";
    test::TempDir settings;
    std::string tavrin = bin_dir() + "/tavrin";
    ChildRun last;
    for (auto _ : state) {
        last = run_child({tavrin, "--run-ms=1", "--settings-dir=" + settings.path(), hello});
        if (last.status != 2) {
            state.SkipWithError(("tavrin ended with " + std::to_string(last.status)).c_str());
            return;
        }
        state.SetIterationTime(last.wall_ms / 1000.0);
    }
    state.counters["peak_rss_MiB"] = last.max_rss_kib / 1024.0;
    state.counters["child_cpu_ms"] = last.cpu_ms;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A still scene, then a long wait: the engine should sleep in the window system until an event.
void BM_IdleCpu(benchmark::State& state) {
    test::TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Idle bench\nSTARTUP start\n");
    game.write("scenario/start.tvs", "func init() {}\nentry func main() {\n"
                                     "    var _bg = sprite_create(page_create(640, 480));\n"
                                     "    grp_boxfill(sprite_get_page(_bg), 0, 0, 640, 480, 0x804010);\n"
                                     "    sprite_move(_bg, 0, 0);\n    wait(600000);\n}\n");
    ChildRun compiled = run_child({bin_dir() + "/tavrinc", game.path() + "/scenario/start.tvs"});
    if (compiled.status != 0) {
        state.SkipWithError("tavrinc failed");
        return;
    }
    constexpr int kRunMs = 5000;
    ChildRun idle;
    for (auto _ : state) {
        ChildRun start = run_child({bin_dir() + "/tavrin", "--run-ms=1", "--settings-dir=" + settings.path(), game.path()});
        idle = run_child({bin_dir() + "/tavrin", "--run-ms=" + std::to_string(kRunMs), "--settings-dir=" + settings.path(),
                          game.path()});
        // The start-up's own CPU is taken off, leaving the waiting.
        double waiting_cpu = std::max(0.0, idle.cpu_ms - start.cpu_ms);
        state.SetIterationTime(idle.wall_ms / 1000.0);
        state.counters["idle_cpu_%"] = 100.0 * waiting_cpu / (idle.wall_ms - start.wall_ms);
    }
}
BENCHMARK(BM_IdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tavrin
