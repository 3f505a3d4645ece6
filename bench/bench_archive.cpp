// Name lookups in a V3 archive of 20,000 entries, the way the mount list asks: fold the requested
// name, drop its folder part, hash it and binary-search the index. 100,000 lookups per iteration
// over precomputed names (a mix of hits in different cases, names with folder parts, and misses).
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "resource/archive.h"
#include "resource/archive_writer.h"

namespace {

constexpr int kEntries = 20000;
constexpr int kLookups = 100000;

std::string entry_name(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "ev%05d_%02d.png", i / 7, i % 7);
    return buf;
}

struct ArchiveFixture {
    tavrin::ArchiveIndex archive;
    std::vector<std::string> requests;
};

ArchiveFixture build(int version) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tavrin-bench-archive-v" + std::to_string(version) + ".arc");
    std::vector<tavrin::ArchiveInput> inputs;
    inputs.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) inputs.push_back(tavrin::archive_bytes(entry_name(i), std::string(16, 'x')));
    tavrin::ArchiveWriteResult written = tavrin::write_archive_file(path.string(), version, inputs);
    if (!written.ok) {
        std::fprintf(stderr, "cannot build the benchmark archive: %s\n", written.error.c_str());
        std::abort();
    }
    tavrin::FilePtr file(std::fopen(path.string().c_str(), "rb"));
    std::optional<tavrin::ArchiveIndex> archive = tavrin::parse_archive(file.get());
    file.reset();
    std::filesystem::remove(path);
    if (!archive) std::abort();

    ArchiveFixture f{std::move(*archive), {}};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, kEntries - 1);
    f.requests.reserve(kLookups);
    for (int i = 0; i < kLookups; ++i) {
        std::string name = entry_name(pick(rng));
        switch (i % 4) {
        case 0: break;
        case 1: for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); break;
        case 2: name = "cg/event/" + name; break;
        case 3: name[0] = 'x'; break; // absent
        }
        f.requests.push_back(std::move(name));
    }
    return f;
}

// Shown as time per lookup ("per_lookup=250ns").
void report_per_lookup(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLookups,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void lookups(benchmark::State& state, int version) {
    static ArchiveFixture v2 = build(2), v3 = build(3);
    const ArchiveFixture& f = version == 3 ? v3 : v2;
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& name : f.requests) found += tavrin::find_in_archive(f.archive, name).has_value();
    }
    benchmark::DoNotOptimize(found);
    report_per_lookup(state);
}

void BM_FindInArchiveV3(benchmark::State& state) { lookups(state, 3); }
void BM_FindInArchiveV2(benchmark::State& state) { lookups(state, 2); }

// Only the binary search, with the hash already computed: how much of a lookup is the hashing.
void BM_FindEntry64Prehashed(benchmark::State& state) {
    static ArchiveFixture f = build(3);
    std::vector<uint64_t> hashes;
    for (const std::string& name : f.requests) hashes.push_back(tavrin::archive_name_hash(3, tavrin::archive_key(name)));
    size_t found = 0;
    for (auto _ : state)
        for (uint64_t h : hashes) found += tavrin::find_entry64(f.archive.index64, h) != nullptr;
    benchmark::DoNotOptimize(found);
    report_per_lookup(state);
}

BENCHMARK(BM_FindInArchiveV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInArchiveV2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEntry64Prehashed)->Unit(benchmark::kMillisecond);

} // namespace
