// Folder scan and loose-file lookups over a tree of 20,000 files in 1,000 folders.
// The scan is compared with `find` walking the same tree in the same run: the floor of what a
// scan that must look at every entry can do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "platform/headless/headless_platform.h"
#include "resource/resources.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 20;
constexpr int kLookups = 100000;

// The tree is built once per process: the static lambda runs only on the first call. The marker
// file is written last, so a tree left unfinished by an earlier process has no marker and is
// removed and rebuilt.
std::string tree_root() {
    static const std::string root = [] {
        std::string base = (std::filesystem::temp_directory_path() / "tavrin-bench-tree").string();
        std::string data = base + "/data";
        std::string marker = base + "/complete";
        if (!std::filesystem::exists(marker)) {
            std::filesystem::remove_all(base);
            for (int d = 0; d < kFolders; ++d) {
                // A tenth of the folders are bracket folders, as voice folders are.
                char leaf[32];
                // With d % 10 == 0, folders 0, 10, …, 990 become "[v0]" … "[v990]": 100 bracket
                // folders among the 1,000.
                std::snprintf(leaf, sizeof leaf, d % 10 == 0 ? "[v%d]" : "f%d", d);
                std::string folder = data + "/" + leaf;
                std::filesystem::create_directories(folder);
                for (int f = 0; f < kFilesPerFolder; ++f)
                    std::ofstream(folder + "/file" + std::to_string(d) + "_" + std::to_string(f) + ".png") << "x";
            }
            std::ofstream(marker) << "ok";
        }
        return base + "/";
    }();
    return root;
}

std::vector<std::string> lookup_names() {
    std::vector<std::string> names;
    for (int i = 0; i < kLookups; ++i) {
        // 7919 shares no factor with 1000, so every run of 1,000 consecutive i reaches every
        // folder in a scattered order. For example, i = 1 gives d = 919 and f = 1.
        int d = (i * 7919) % kFolders, f = i % kFilesPerFolder;
        char name[64];
        // Names in bracket folders carry a "v<d>" prefix. For example, i = 0 gives "v0file0_0.png"
        // for the file written as "[v0]/file0_0.png".
        if (d % 10 == 0) std::snprintf(name, sizeof name, "v%dfile%d_%d.png", d, d, f);
        else std::snprintf(name, sizeof name, "file%d_%d.png", d, f);
        names.push_back(name);
    }
    return names;
}

// platform is declared before diag because diag is built from it, and members are initialised in
// declaration order.
struct Quiet {
    tavrin::HeadlessPlatform platform{false, stderr};
    tavrin::Diag diag{platform};
};

void BM_FolderScan(benchmark::State& state) {
    std::string root = tree_root();
    Quiet q;
    for (auto _ : state) {
        // A fresh Resources in each iteration makes every iteration pay for a full scan of the
        // 20,000 files.
        tavrin::Resources res(q.diag, q.platform, root);
        benchmark::DoNotOptimize(res.mount("data"));
    }
    // kIsRate divides files × iterations by the elapsed time.
    state.counters["files/s"] =
        benchmark::Counter(double(kFolders * kFilesPerFolder) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_FindSameTree(benchmark::State& state) {
    std::string cmd = "find '" + tree_root() + "data' -type f > /dev/null";
    for (auto _ : state) {
        // Any nonzero exit status from find marks this benchmark as failed.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
    }
    state.counters["files/s"] =
        benchmark::Counter(double(kFolders * kFilesPerFolder) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_LooseLookup(benchmark::State& state) {
    Quiet q;
    tavrin::Resources res(q.diag, q.platform, tree_root());
    // The scan happens before the timed loop, so only the size() lookups are measured.
    res.mount("data");
    std::vector<std::string> names = lookup_names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(res.size(names[i]));
        // Wraps back to the first of the 100,000 names.
        if (++i == names.size()) i = 0;
    }
    state.SetLabel("size() by name: hash, index probe, stat of the file");
}
BENCHMARK(BM_LooseLookup);

void BM_LooseExists(benchmark::State& state) {
    Quiet q;
    tavrin::Resources res(q.diag, q.platform, tree_root());
    // As above, only exists() is timed, over the same name sequence.
    res.mount("data");
    std::vector<std::string> names = lookup_names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(res.exists(names[i]));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_LooseExists);

} // namespace
