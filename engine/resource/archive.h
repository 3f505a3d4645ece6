// Archives: a flat set of named resources. A 28-byte header (16-byte magic, entry count, two
// reserved words), an index sorted by name hash, then the resources' bytes. Three versions:
//   V1  count + 1 entries of (hash32, offset); sizes follow from the next entry's offset
//   V2  count entries of (hash32, offset, size)
//   V3  count entries of (hash64 low, hash64 high, offset, size)
// The engine never reads names out of an archive: it hashes the name it is asked for (folded,
// without folder part) and binary-searches the index.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr char kArcMagicV1[16] = "TavrinArcV1.000";
inline constexpr char kArcMagicV2[16] = "TavrinArcV2.000";
inline constexpr char kArcMagicV3[16] = "TavrinArcV3.000";
inline constexpr size_t kArcHeaderSize = 28;
// File positions are signed 32-bit: an archive must stay below 2 GiB.
inline constexpr uint32_t kArcMaxFileSize = 0x7FFFFFFFu;
// Bytes of one index entry as stored in the file.
inline constexpr size_t kArcEntrySizeV1 = 8;
inline constexpr size_t kArcEntrySizeV2 = 12;
inline constexpr size_t kArcEntrySizeV3 = 16;

struct ArcHeader {
    char magic[16] = {};
    uint32_t count = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
};

struct ArcIndexEntry32 {
    uint32_t hash = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct ArcIndexEntry64 {
    uint64_t hash = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Mount kinds: 0 folder, 1 archive with 32-bit hashes (V1, V2), 2 archive with 64-bit hashes (V3).
enum class MountKind : int { Folder = 0, Archive32 = 1, Archive64 = 2 };

struct ArchiveIndex {
    ArcHeader header;
    int version = 0; // 1, 2 or 3
    MountKind kind = MountKind::Archive32;
    std::vector<ArcIndexEntry32> index32; // V1, V2
    std::vector<ArcIndexEntry64> index64; // V3
    // Where each range of hashes (by their top 12 bits) begins in the index: a lookup searches
    // only its range, a few entries instead of the whole index. Empty until built.
    std::vector<uint32_t> ranges;
};
inline constexpr int kArcRangeBits = 12;

// Builds `ranges` for the index (parse_archive does this).
void build_archive_ranges(ArchiveIndex& archive);
// The entry of a hash, searching only its range when the ranges are built. The same entry as
// find_entry32/find_entry64 on the whole (sorted) index.
const ArcIndexEntry32* find_in_index32(const ArchiveIndex& archive, uint32_t hash);
const ArcIndexEntry64* find_in_index64(const ArchiveIndex& archive, uint64_t hash);

// Reads and checks an archive from an open stream positioned anywhere (the stream is not closed).
// nullopt for a damaged archive: short header or index, unknown magic, an entry whose
// offset + size overflows or lies past the end of the file, or a file that does not end exactly
// with the resource that ends furthest into it.
std::optional<ArchiveIndex> parse_archive(std::FILE* file);

// The same, telling a damaged archive from a failed allocation of the index (the caller shows the
// common out-of-memory report for the latter). `error` is set whenever the result is nullopt.
enum class ArchiveError { Damaged, OutOfMemory };
std::optional<ArchiveIndex> parse_archive(std::FILE* file, ArchiveError& error);

// The lookup key of a requested name: the file-name part only, case folded (ASCII and full-width
// Latin). "cg/BG01.PNG" -> "bg01.png".
std::string archive_key(std::string_view requested_name);

// Binary search of the index by the hash of an already folded key; nullptr when absent.
const ArcIndexEntry32* find_entry32(const std::vector<ArcIndexEntry32>& index, uint32_t hash);
const ArcIndexEntry64* find_entry64(const std::vector<ArcIndexEntry64>& index, uint64_t hash);

// What an archive entry resolves to.
struct ArcLocation {
    uint32_t offset = 0;
    uint32_t size = 0;
};
// Finds a requested name (normalised and hashed as the archive's kind needs).
std::optional<ArcLocation> find_in_archive(const ArchiveIndex& archive, std::string_view requested_name);
// Number of entries of a parsed archive, and the location of entry i in index order.
size_t archive_entry_count(const ArchiveIndex& archive);
ArcLocation archive_entry_location(const ArchiveIndex& archive, size_t i);

} // namespace tavrin
