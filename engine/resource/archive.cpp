/*
 * Reads an archive's header and index from a stream and answers name lookups against it.
 * parse_archive decodes the header and picks the version from the magic. It checks the index size
 * against the file length before allocating, then decodes the entries into index32 or index64,
 * checking each against the file. It requires the file to end where the furthest resource ends,
 * then builds the hash ranges. A lookup takes the file-name part of a requested name and hashes it
 * by the archive's kind. It then binary-searches one range of the sorted index, or the whole index
 * when no ranges are built.
 */
#include "resource/archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/crc32.h"
#include "common/hash64.h"
#include "common/folded_hash.h"
#include "common/sjis.h"

namespace tavrin {

namespace {

// Little-endian regardless of the host's byte order; archive_writer's put_u32 writes the same
// layout.
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// 0 marks an unknown magic, which parse_archive treats as damage.
int version_of(const char (&magic)[16]) {
    if (std::memcmp(magic, kArcMagicV1, 16) == 0) return 1;
    if (std::memcmp(magic, kArcMagicV2, 16) == 0) return 2;
    if (std::memcmp(magic, kArcMagicV3, 16) == 0) return 3;
    return 0;
}

// The file's length, or nullopt when the stream cannot tell it (not seekable) or it is too long
// for the signed 32-bit positions archives are addressed with.
std::optional<uint32_t> file_length(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
    long end = std::ftell(file);
    if (end < 0 || static_cast<unsigned long>(end) > kArcMaxFileSize) return std::nullopt;
    return static_cast<uint32_t>(end);
}

// The archive must end exactly with its last resource byte: the byte at end - 1 is readable and
// nothing follows it. end == 0 (an archive without entries) fails the first read.
bool ends_exactly_at(std::FILE* file, uint32_t end) {
    if (end == 0) return false;
    if (std::fseek(file, static_cast<long>(end) - 1, SEEK_SET) != 0) return false;
    if (std::fgetc(file) == EOF) return false;
    // A second byte after end - 1 means trailing data, which is rejected as well.
    return std::fgetc(file) == EOF;
}

// Every entry must lie inside the file; offset + size must not wrap around 32 bits.
bool fits(uint32_t offset, uint32_t size, uint32_t length) {
    uint64_t end = uint64_t{offset} + size;
    return end <= length;
}

} // namespace

std::optional<ArchiveIndex> parse_archive(std::FILE* file, ArchiveError& error) {
    // Every early return below reports Damaged; only the allocation failure overrides it.
    error = ArchiveError::Damaged;
    if (!file) return std::nullopt;
    std::optional<uint32_t> length = file_length(file);
    // The stream may start anywhere, and file_length left it at the end, so it is rewound before
    // the header is read.
    if (!length || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;

    uint8_t header_bytes[kArcHeaderSize];
    if (std::fread(header_bytes, 1, sizeof header_bytes, file) != sizeof header_bytes) return std::nullopt;
    ArchiveIndex archive;
    std::memcpy(archive.header.magic, header_bytes, 16);
    archive.header.count = read_u32(header_bytes + 16);
    archive.header.reserved1 = read_u32(header_bytes + 20);
    archive.header.reserved2 = read_u32(header_bytes + 24);
    archive.version = version_of(archive.header.magic);
    if (archive.version == 0) return std::nullopt;

    const uint64_t count = archive.header.count;
    // V1 stores one entry more than its count, the end marker. Example: count 3 in V1 means 4
    // entries of 8 bytes, a 32-byte index after the 28-byte header.
    const uint64_t stored_entries = archive.version == 1 ? count + 1 : count;
    const size_t entry_size = archive.version == 1   ? kArcEntrySizeV1
                              : archive.version == 2 ? kArcEntrySizeV2
                                                     : kArcEntrySizeV3;
    // A count the file cannot hold is a short read of the index: found out before anything is
    // allocated, so a forged count cannot ask for gigabytes.
    const uint64_t index_bytes = stored_entries * entry_size;
    // The 64-bit product cannot overflow: it is at most 2^32 + 1 entries of 16 bytes. A V3 count
    // of 0xFFFFFFFF asks for about 64 GiB and fails here, since length is at most kArcMaxFileSize.
    if (kArcHeaderSize + index_bytes > *length) return std::nullopt;

    std::vector<uint8_t> raw;
    try {
        raw.resize(static_cast<size_t>(index_bytes));
        if (archive.version == 3) archive.index64.resize(static_cast<size_t>(count));
        else archive.index32.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        error = ArchiveError::OutOfMemory;
        return std::nullopt;
    }
    // An empty V2 or V3 index reads nothing. end then stays 0, and ends_exactly_at rejects the
    // file.
    if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), file) != raw.size()) return std::nullopt;

    uint32_t end = 0;
    const uint8_t* p = raw.data();
    if (archive.version == 1) {
        archive.kind = MountKind::Archive32;
        for (size_t i = 0; i < count; ++i, p += kArcEntrySizeV1) {
            uint32_t offset = read_u32(p + 4);
            // Reading the following entry stays in bounds because raw holds count + 1 entries.
            // Offsets that never decrease, ending in a marker no larger than the file, keep every
            // V1 entry inside the file without a fits check.
            uint32_t next = read_u32(p + kArcEntrySizeV1 + 4);
            if (next < offset) return std::nullopt; // a negative size
            archive.index32[i] = {read_u32(p), offset, next - offset};
        }
        // p now points at the marker entry, whose hash is ignored.
        end = read_u32(p + 4); // the end marker
        if (end > *length) return std::nullopt;
    } else if (archive.version == 2) {
        archive.kind = MountKind::Archive32;
        for (size_t i = 0; i < count; ++i, p += kArcEntrySizeV2) {
            ArcIndexEntry32 e{read_u32(p), read_u32(p + 4), read_u32(p + 8)};
            if (!fits(e.offset, e.size, *length)) return std::nullopt;
            // Cannot wrap: fits has just bounded this sum by the file length.
            end = std::max(end, e.offset + e.size);
            archive.index32[i] = e;
        }
    } else {
        archive.kind = MountKind::Archive64;
        for (size_t i = 0; i < count; ++i, p += kArcEntrySizeV3) {
            // The 64-bit hash is stored low word first, then high word.
            ArcIndexEntry64 e{uint64_t{read_u32(p)} | uint64_t{read_u32(p + 4)} << 32, read_u32(p + 8),
                              read_u32(p + 12)};
            if (!fits(e.offset, e.size, *length)) return std::nullopt;
            end = std::max(end, e.offset + e.size);
            archive.index64[i] = e;
        }
    }
    // end is where the furthest-reaching resource stops; a truncated file or trailing bytes fail
    // here.
    if (!ends_exactly_at(file, end)) return std::nullopt;
    build_archive_ranges(archive);
    return archive;
}

std::optional<ArchiveIndex> parse_archive(std::FILE* file) {
    ArchiveError error;
    return parse_archive(file, error);
}

std::string archive_key(std::string_view requested_name) { return sjis::folded(sjis::file_name_part(requested_name)); }

// Both searches land on the first entry of a run of equal hashes; what an unsorted index holds
// out of place is simply not found.
const ArcIndexEntry32* find_entry32(const std::vector<ArcIndexEntry32>& index, uint32_t hash) {
    // Requires the index sorted by ascending hash, as archive_writer lays it out.
    auto it = std::lower_bound(index.begin(), index.end(), hash,
                               [](const ArcIndexEntry32& e, uint32_t h) { return e.hash < h; });
    return it != index.end() && it->hash == hash ? &*it : nullptr;
}

const ArcIndexEntry64* find_entry64(const std::vector<ArcIndexEntry64>& index, uint64_t hash) {
    auto it = std::lower_bound(index.begin(), index.end(), hash,
                               [](const ArcIndexEntry64& e, uint64_t h) { return e.hash < h; });
    return it != index.end() && it->hash == hash ? &*it : nullptr;
}

namespace {
template <typename Entry, typename Hash>
const Entry* find_in_range(const std::vector<Entry>& index, const std::vector<uint32_t>& ranges, Hash hash) {
    // A shift of 20 for 32-bit hashes and 52 for 64-bit ones leaves the top 12 bits as the range
    // number.
    constexpr int shift = static_cast<int>(sizeof(Hash) * 8) - kArcRangeBits;
    size_t first = 0, last = index.size();
    // Ranges are used only when built to their full 4097 slots; an empty vector means the whole
    // index is searched. Example: hash 0x12345678 falls in range 0x123, so only
    // index[ranges[0x123], ranges[0x124]) is searched.
    if (ranges.size() == (1u << kArcRangeBits) + 1) {
        size_t r = static_cast<size_t>(hash >> shift);
        first = ranges[r];
        last = ranges[r + 1];
    }
    auto it = std::lower_bound(index.begin() + first, index.begin() + last, hash,
                               [](const Entry& e, Hash h) { return e.hash < h; });
    // Compares against the range's end, because lower_bound returns that end when nothing in the
    // range is large enough.
    return it != index.begin() + last && it->hash == hash ? &*it : nullptr;
}

template <typename Entry, typename Hash>
std::vector<uint32_t> ranges_of(const std::vector<Entry>& index) {
    constexpr int shift = static_cast<int>(sizeof(Hash) * 8) - kArcRangeBits;
    // Slot r holds the position of the first entry whose hash is at least r in the top bits. The
    // extra final slot closes the last range.
    std::vector<uint32_t> ranges((1u << kArcRangeBits) + 1);
    for (size_t r = 0; r < (1u << kArcRangeBits); ++r) {
        Hash start = static_cast<Hash>(r) << shift;
        auto it = std::lower_bound(index.begin(), index.end(), start, [](const Entry& e, Hash h) { return e.hash < h; });
        ranges[r] = static_cast<uint32_t>(it - index.begin());
    }
    // The last range runs to the end of the index, so it takes in every hash with the largest top
    // bits.
    ranges.back() = static_cast<uint32_t>(index.size());
    // An unsorted index may give ranges out of order; a range never ends before it starts.
    for (size_t r = 1; r < ranges.size(); ++r) ranges[r] = std::max(ranges[r], ranges[r - 1]);
    return ranges;
}
} // namespace

void build_archive_ranges(ArchiveIndex& archive) {
    // Only Archive64 ranges index64; any other kind ranges index32.
    archive.ranges = archive.kind == MountKind::Archive64 ? ranges_of<ArcIndexEntry64, uint64_t>(archive.index64)
                                                          : ranges_of<ArcIndexEntry32, uint32_t>(archive.index32);
}

const ArcIndexEntry32* find_in_index32(const ArchiveIndex& archive, uint32_t hash) {
    return find_in_range(archive.index32, archive.ranges, hash);
}

const ArcIndexEntry64* find_in_index64(const ArchiveIndex& archive, uint64_t hash) {
    return find_in_range(archive.index64, archive.ranges, hash);
}

std::optional<ArcLocation> find_in_archive(const ArchiveIndex& archive, std::string_view requested_name) {
    // The folder part is dropped, and the rest is hashed with folded_hash64 for Archive64 or
    // folded_crc32 for Archive32. Any other kind finds nothing.
    std::string_view key = sjis::file_name_part(requested_name);
    if (archive.kind == MountKind::Archive64) {
        if (const ArcIndexEntry64* e = find_in_index64(archive, folded_hash64(key)))
            return ArcLocation{e->offset, e->size};
    } else if (archive.kind == MountKind::Archive32) {
        if (const ArcIndexEntry32* e = find_in_index32(archive, folded_crc32(key)))
            return ArcLocation{e->offset, e->size};
    }
    return std::nullopt;
}

size_t archive_entry_count(const ArchiveIndex& archive) {
    return archive.kind == MountKind::Archive64 ? archive.index64.size() : archive.index32.size();
}

// i must be below archive_entry_count; nothing here checks it.
ArcLocation archive_entry_location(const ArchiveIndex& archive, size_t i) {
    if (archive.kind == MountKind::Archive64) return {archive.index64[i].offset, archive.index64[i].size};
    return {archive.index32[i].offset, archive.index32[i].size};
}

} // namespace tavrin
