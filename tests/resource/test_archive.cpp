// Reading archives: header and index parsing, the damage checks, name keys and the binary search.
// The archives here are assembled byte by byte, independent of the archive writer.
#include <gtest/gtest.h>

#include <vector>

#include "archive_test_util.h"
#include "common/crc32.h"
#include "common/hash64.h"
#include "resource/archive.h"

namespace tavrin {
namespace {

using test::arc_header;
using test::parse_bytes;
using test::put_u32;

// The hash is held in 64 bits. The V1 and V2 writers keep only its low 32 bits.
struct RawEntry {
    uint64_t hash;
    std::string data;
};

// A V2 or V3 archive whose index lists `entries` in the given order and whose data lies in the
// order `data_order` names (indexes into entries); sizes are explicit.
std::string raw_v23(int version, const std::vector<RawEntry>& entries, std::vector<size_t> data_order = {}) {
    // Without an explicit order, the data lies in index order.
    if (data_order.empty())
        for (size_t i = 0; i < entries.size(); ++i) data_order.push_back(i);
    // A V3 entry holds a 64-bit hash in two words plus offset and size, 16 bytes. V2 has a single
    // hash word, 12 bytes.
    const size_t entry_size = version == 3 ? 16 : 12;
    // The data starts right after the header and index. With two V2 entries that is 28 + 24 = 52.
    uint32_t pos = static_cast<uint32_t>(kArcHeaderSize + entries.size() * entry_size);
    std::vector<uint32_t> offsets(entries.size());
    std::string data;
    for (size_t i : data_order) {
        // Offsets are assigned in data order, so an entry earlier in the index can point to data
        // placed later.
        offsets[i] = pos + static_cast<uint32_t>(data.size());
        data += entries[i].data;
    }
    std::string out = arc_header(version == 3 ? kArcMagicV3 : kArcMagicV2, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        put_u32(out, static_cast<uint32_t>(entries[i].hash));
        // The low word comes before the high word, each little-endian as put_u32 writes it.
        if (version == 3) put_u32(out, static_cast<uint32_t>(entries[i].hash >> 32));
        put_u32(out, offsets[i]);
        put_u32(out, static_cast<uint32_t>(entries[i].data.size()));
    }
    // Nothing follows the last resource, because the reader requires the file to end exactly
    // there.
    return out + data;
}

// A V1 archive with the data in index order.
std::string raw_v1(const std::vector<RawEntry>& entries) {
    // V1 has count + 1 index slots of 8 bytes each. The extra slot is an end marker whose offset
    // ends the last resource.
    uint32_t pos = static_cast<uint32_t>(kArcHeaderSize + (entries.size() + 1) * 8);
    std::string out = arc_header(kArcMagicV1, static_cast<uint32_t>(entries.size()));
    std::string data;
    for (const RawEntry& e : entries) {
        put_u32(out, static_cast<uint32_t>(e.hash));
        put_u32(out, pos + static_cast<uint32_t>(data.size()));
        data += e.data;
    }
    // The end marker has hash 0 and the offset just past the data, from which the reader takes the
    // last size.
    put_u32(out, 0);
    put_u32(out, pos + static_cast<uint32_t>(data.size()));
    return out + data;
}

std::string raw_archive(int version, const std::vector<RawEntry>& entries) {
    return version == 1 ? raw_v1(entries) : raw_v23(version, entries);
}

// Hashes with their top bit set and clear, so a signed comparison would misplace them.
std::vector<RawEntry> sorted_entries(int version) {
    // Each list is ascending as unsigned values, the order the binary search expects.
    if (version == 3)
        return {{0x0000000000000001ull, "one"}, {0x7FFFFFFFFFFFFFFFull, "mid"}, {0x8000000000000000ull, "top"},
                {0xFFFFFFFF00000000ull, "high"}};
    return {{0x00000001u, "one"}, {0x7FFFFFFFu, "mid"}, {0x80000000u, "top"}, {0xFFFFFFFEu, "high"}};
}

TEST(ArchiveKey, KeepsOnlyTheFoldedFileName) {
    struct Case {
        std::string requested, key;
    } cases[] = {
        {"cg/BG01.PNG", "bg01.png"},
        {"cg\\sub\\Bg01.Png", "bg01.png"},
        {"\x82\x61\x82\x66.png", "\x82\x82\x82\x87.png"},        // full-width ＢＧ -> ｂｇ
        {"\x83\x41" "B.PNG", "\x83\x41" "b.png"},                 // ア: trail byte 0x41 is no "A"
        {"dir\\\x95\x5C.txt", "\x95\x5C.txt"},                    // 表: trail byte 0x5C is no "\"
        {"plain", "plain"},
        {"", ""},
    };
    // Each row checks the key. The last path part is kept and lower-cased, double-byte characters
    // keep their trail bytes, and empty input stays empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(archive_key(c.requested), c.key);
    }
}

TEST(ArchiveRead, KnownHashVectorsFindTheirEntries) {
    // CRC-32 of "abc" and the 64-bit name hash of "abc", written into the index by value.
    std::string v2 = raw_v23(2, {{0x352441C2u, "crc"}});
    std::string v3 = raw_v23(3, {{0xE11E20057089DB01ull, "hash64"}});
    for (auto [bytes, expected] : {std::pair{v2, "crc"}, std::pair{v3, "hash64"}}) {
        SCOPED_TRACE(expected);
        auto archive = parse_bytes(bytes);
        ASSERT_TRUE(archive);
        // Case and any directory part, with either slash, make no difference to the lookup.
        for (const char* name : {"abc", "ABC", "data/aBc", "x\\Abc"}) {
            auto loc = find_in_archive(*archive, name);
            ASSERT_TRUE(loc) << name;
            EXPECT_EQ(test::entry_bytes(bytes, *loc), expected);
        }
        EXPECT_FALSE(find_in_archive(*archive, "abd"));
        // A trailing slash leaves a different file name, so nothing is found.
        EXPECT_FALSE(find_in_archive(*archive, "abc/"));
    }
}

TEST(ArchiveRead, HeaderFieldsAndKind) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::string bytes = raw_archive(version, sorted_entries(version));
        // Byte 20 is the low byte of the first reserved word, after the 16-byte magic and the
        // 4-byte count.
        bytes[20] = 7; // reserved words are read but mean nothing
        auto archive = parse_bytes(bytes);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->version, version);
        EXPECT_EQ(archive->header.count, 4u);
        EXPECT_EQ(archive->header.reserved1, 7u);
        // Only V3, with 64-bit hashes, is mounted as Archive64.
        EXPECT_EQ(archive->kind, version == 3 ? MountKind::Archive64 : MountKind::Archive32);
        EXPECT_EQ(archive_entry_count(*archive), 4u);
    }
}

TEST(ArchiveRead, BinarySearchComparesUnsigned) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::vector<RawEntry> entries = sorted_entries(version);
        std::string bytes = raw_archive(version, entries);
        auto archive = parse_bytes(bytes);
        ASSERT_TRUE(archive);
        for (const RawEntry& e : entries) {
            ArcLocation loc;
            if (version == 3) {
                const ArcIndexEntry64* hit = find_entry64(archive->index64, e.hash);
                ASSERT_TRUE(hit);
                loc = {hit->offset, hit->size};
            } else {
                const ArcIndexEntry32* hit = find_entry32(archive->index32, static_cast<uint32_t>(e.hash));
                ASSERT_TRUE(hit);
                loc = {hit->offset, hit->size};
            }
            EXPECT_EQ(test::entry_bytes(bytes, loc), e.data);
        }
        // Both indexes are searched. In whichever one the version fills, these values lie between
        // stored hashes and are absent.
        EXPECT_FALSE(find_entry32(archive->index32, 0x80000001u));
        EXPECT_FALSE(find_entry64(archive->index64, 0x8000000000000001ull));
    }
}

TEST(ArchiveRead, UnsortedIndexLosesNamesItHolds) {
    const std::vector<std::string> names = {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"};
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        std::vector<RawEntry> entries;
        for (const std::string& n : names)
            entries.push_back({version == 3 ? name_hash64(n) : crc32(n), "data of " + n});
        auto by_hash = [](const RawEntry& a, const RawEntry& b) { return a.hash < b.hash; };
        std::sort(entries.begin(), entries.end(), by_hash);
        auto sorted = parse_bytes(raw_v23(version, entries));
        ASSERT_TRUE(sorted);
        for (const std::string& n : names) EXPECT_TRUE(find_in_archive(*sorted, n)) << n;

        std::reverse(entries.begin(), entries.end());
        auto unsorted = parse_bytes(raw_v23(version, entries));
        ASSERT_TRUE(unsorted) << "an unsorted index is not damage";
        size_t found = 0;
        // Reversed, the index still parses, but the binary search misses at least one name it
        // holds.
        for (const std::string& n : names) found += find_in_archive(*unsorted, n).has_value();
        EXPECT_LT(found, names.size());
    }
}

TEST(ArchiveRead, DataOrderMattersOnlyForV1) {
    // Index sorted by hash, data stored in reverse order.
    std::vector<RawEntry> entries = {{0x10, "first"}, {0x20, "second!"}, {0x30, "3"}};
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        // V2 and V3 store each size in the index, so data stored in reverse still reads back per
        // entry.
        std::string bytes = raw_v23(version, entries, {2, 1, 0});
        auto archive = parse_bytes(bytes);
        ASSERT_TRUE(archive);
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(test::entry_bytes(bytes, archive_entry_location(*archive, i)), entries[i].data);
    }
    // V1 takes each size from the next entry's offset. Data in another order than the index makes
    // some offset smaller than the one before: a negative size, which the reader rejects instead
    // of handing out a wrapped-around size.
    const uint32_t start = kArcHeaderSize + 4 * 8;
    std::string v1 = arc_header(kArcMagicV1, 3);
    uint32_t offsets[] = {start + 8, start + 1, start}; // "first" after "second!" after "3"
    for (int i = 0; i < 3; ++i) {
        put_u32(v1, static_cast<uint32_t>(entries[i].hash));
        put_u32(v1, offsets[i]);
    }
    put_u32(v1, 0);
    // The end marker is at start + 13, past 1 + 7 + 5 data bytes. Entry 0 at start + 8 followed by
    // entry 1 at start + 1 would give a size of -7.
    put_u32(v1, start + 13);
    v1 += "3second!first";
    EXPECT_FALSE(parse_bytes(v1));
}

TEST(ArchiveRead, V1SizesRunToTheNextOffset) {
    // Bytes between two resources belong to the first: V1 has nowhere else to put them.
    const uint32_t start = kArcHeaderSize + 3 * 8;
    std::string v1 = arc_header(kArcMagicV1, 2);
    put_u32(v1, 0x10);
    put_u32(v1, start);
    put_u32(v1, 0x20);
    put_u32(v1, start + 6);
    put_u32(v1, 0);
    put_u32(v1, start + 9);
    v1 += "ab" "gap!" "xyz";
    auto archive = parse_bytes(v1);
    ASSERT_TRUE(archive);
    EXPECT_EQ(test::entry_bytes(v1, archive_entry_location(*archive, 0)), "abgap!");
    EXPECT_EQ(test::entry_bytes(v1, archive_entry_location(*archive, 1)), "xyz");
}

TEST(ArchiveRead, LengthMustEndAtTheLastResourceByte) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::string bytes = raw_archive(version, sorted_entries(version));
        ASSERT_TRUE(parse_bytes(bytes));
        // Both a trailing byte and a missing last byte make the archive count as damaged.
        EXPECT_FALSE(parse_bytes(bytes + '\0')) << "one byte too many";
        EXPECT_FALSE(parse_bytes(bytes.substr(0, bytes.size() - 1))) << "one byte missing";
    }
}

TEST(ArchiveRead, ArchiveWithoutEntriesIsDamaged) {
    // A V2 or V3 header with count 0 is rejected outright.
    EXPECT_FALSE(parse_bytes(arc_header(kArcMagicV2, 0)));
    EXPECT_FALSE(parse_bytes(arc_header(kArcMagicV3, 0)));
}

TEST(ArchiveRead, DamagedHeadersAndIndexes) {
    const std::string good_v2 = raw_v23(2, {{0x10, "abcd"}, {0x20, "efgh"}});
    const std::string good_v3 = raw_v23(3, {{0x10, "abcd"}, {0x20, "efgh"}});
    const size_t data_v2 = kArcHeaderSize + 2 * 12;
    auto with_u32 = [](std::string bytes, size_t at, uint32_t v) {
        std::string field;
        put_u32(field, v);
        bytes.replace(at, 4, field);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"short header", good_v2.substr(0, 27)},
        {"unknown version", [&] { std::string b = good_v2; b[10] = '4'; return b; }()},
        {"magic without its zero byte", [&] { std::string b = good_v2; b[15] = ' '; return b; }()},
        {"index cut short", good_v2.substr(0, kArcHeaderSize + 12 + 6)},
        {"entry reaching past the end", with_u32(good_v2, kArcHeaderSize + 12 + 8, 5)},
        {"entry starting past the end", with_u32(with_u32(good_v2, kArcHeaderSize + 4, 0x1000), kArcHeaderSize + 8, 0)},
        {"offset + size wrapping past 4 GiB",
         with_u32(with_u32(good_v2, kArcHeaderSize + 4, 0xFFFFFFF0u), kArcHeaderSize + 8, 0x10 + data_v2 + 4)},
        {"V3 offset + size wrapping past 4 GiB",
         with_u32(with_u32(good_v3, kArcHeaderSize + 8, 0xFFFFFFFFu), kArcHeaderSize + 12, 0xFFFFFFFFu)},
        {"huge count in a tiny V2 file", with_u32(good_v2, 16, 0xFFFFFFFFu)},
        {"huge count in a tiny V3 file", with_u32(good_v3, 16, 0x40000000u)},
        {"V1 count whose end marker wraps to 0 entries", [] {
             // A count of 0xFFFFFFFF plus the end slot wraps to 0. The marker at 36 = 28 + 8
             // matches the file length, so a wrapped count would pass as empty.
             std::string b = arc_header(kArcMagicV1, 0xFFFFFFFFu);
             put_u32(b, 0);
             put_u32(b, 36);
             return b;
         }()},
        {"V1 end marker past the end", [] {
             std::string b = arc_header(kArcMagicV1, 1);
             put_u32(b, 0x10);
             // Entry data at 44 = 28 + 16 is valid, but the end marker points far past the 4 data
             // bytes.
             put_u32(b, 44);
             put_u32(b, 0);
             put_u32(b, 0xFFFFFFF0u);
             return b + "data";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error starts as OutOfMemory, so the check proves the parser wrote Damaged rather
        // than leaving it unset.
        ArchiveError error = ArchiveError::OutOfMemory;
        EXPECT_FALSE(parse_bytes(c.bytes, &error));
        EXPECT_EQ(error, ArchiveError::Damaged);
    }
}

TEST(ArchiveRead, NullOrUnseekableStreamIsNoArchive) {
    // A null stream gives no archive instead of a crash.
    EXPECT_FALSE(parse_archive(nullptr));
}

} // namespace
} // namespace tavrin
