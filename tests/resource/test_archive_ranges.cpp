// The range table of an archive index finds exactly what a search of the whole index finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "resource/archive.h"

namespace tavrin {
namespace {

TEST(ArchiveRanges, LookupsAgreeWithASearchOfTheWholeIndex) {
    // The fixed seed makes the hashes and the random probes the same on every run, so a failure
    // can be replayed.
    std::mt19937_64 rng(7);
    // The counts give an empty index, a single entry, a small index and a large one.
    for (size_t count : {0u, 1u, 5u, 3000u}) {
        SCOPED_TRACE(count);
        ArchiveIndex a64, a32;
        a64.kind = MountKind::Archive64;
        a32.kind = MountKind::Archive32;
        for (size_t i = 0; i < count; ++i) {
            uint64_t h = rng();
            // From index 3 onward, every seventh entry copies the previous hash (i = 3 repeats i =
            // 2's), so the sorted index holds runs of equal hashes.
            if (i % 7 == 3 && i > 0) h = a64.index64.back().hash; // runs of equal hashes
            a64.index64.push_back({h, static_cast<uint32_t>(i), 1});
            // The 32-bit index takes the top half of each 64-bit hash, so it holds the same
            // duplicate runs, and distinct 64-bit hashes may also meet in one 32-bit value.
            a32.index32.push_back({static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(i), 1});
        }
        auto by64 = [](const ArcIndexEntry64& a, const ArcIndexEntry64& b) { return a.hash < b.hash; };
        auto by32 = [](const ArcIndexEntry32& a, const ArcIndexEntry32& b) { return a.hash < b.hash; };
        // A stable sort keeps equal hashes in insertion order, so both lookups see one fixed order
        // within a run.
        std::stable_sort(a64.index64.begin(), a64.index64.end(), by64);
        std::stable_sort(a32.index32.begin(), a32.index32.end(), by32);
        build_archive_ranges(a64);
        build_archive_ranges(a32);
        // Every present hash, its neighbours, and random absent ones.
        std::vector<uint64_t> probes;
        // hash + 1 and hash - 1 wrap around at 0 and at the maximum under unsigned arithmetic.
        for (const auto& e : a64.index64) probes.insert(probes.end(), {e.hash, e.hash + 1, e.hash - 1});
        for (int i = 0; i < 2000; ++i) probes.push_back(rng());
        probes.insert(probes.end(), {0ull, ~0ull});
        for (uint64_t h : probes) {
            // The lookup through the built ranges must return exactly what find_entry64 returns
            // from the whole vector, including on a miss.
            EXPECT_EQ(find_in_index64(a64, h), find_entry64(a64.index64, h));
            uint32_t h32 = static_cast<uint32_t>(h >> 32);
            EXPECT_EQ(find_in_index32(a32, h32), find_entry32(a32.index32, h32));
        }
    }
}

} // namespace
} // namespace tavrin
