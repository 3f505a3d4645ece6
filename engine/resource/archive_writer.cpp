/*
 * Lays out and writes archives in the format that archive.cpp parses. plan checks the version and
 * names, hashes each name and sorts entries by hash. It rejects duplicate names and hash
 * collisions, then gives each entry an offset so that data follows the index in index order. Files
 * given by path are measured for their sizes. header_and_index turns the plan into the
 * little-endian header and index. The data is then streamed to a FILE (write_archive, or
 * write_archive_file through a .part file renamed on success) or gathered in memory
 * (build_archive). Offsets come only from plan, so each writer runs it before emitting a byte.
 */
#include "resource/archive_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "common/crc32.h"
#include "common/file_ptr.h"
#include "common/hash64.h"
#include "common/sjis.h"
#include "resource/archive.h"

namespace tavrin {

namespace {

struct PlannedEntry {
    // Points into the caller's inputs vector, which must outlive the plan. offset and size are set
    // only after sorting.
    const ArchiveInput* input = nullptr;
    std::string key;
    uint64_t hash = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Messages name an entry by its label when one is given, otherwise by its name.
const std::string& label_of(const ArchiveInput& in) { return in.label.empty() ? in.name : in.label; }

void put_u32(std::string& out, uint32_t v) {
    // Little-endian, the layout that read_u32 in archive.cpp reads.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// The size of a source file, measured by seeking to its end; nullopt when it cannot be read.
std::optional<uint64_t> source_size(const std::string& path) {
    // The file is opened only to measure it; FilePtr closes it on return.
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return std::nullopt;
    long end = std::ftell(f.get());
    if (end < 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

std::string hex_hash(int version, uint64_t hash) {
    char buf[24];
    // Sixteen hex digits for V3's 64-bit hashes, eight for the 32-bit ones.
    if (version == 3) std::snprintf(buf, sizeof buf, "0x%016" PRIX64, hash);
    else std::snprintf(buf, sizeof buf, "0x%08" PRIX64, hash);
    return buf;
}

// Checks the inputs and lays the archive out: index sorted by hash, data in index order.
bool plan(int version, const std::vector<ArchiveInput>& inputs, std::vector<PlannedEntry>& entries,
          uint32_t& data_start, uint32_t& file_size, std::string& error) {
    if (version < 1 || version > 3) {
        error = "archive version must be 1, 2 or 3";
        return false;
    }
    if (inputs.empty()) {
        error = "an archive needs at least one entry";
        return false;
    }
    entries.clear();
    entries.reserve(inputs.size());
    for (const ArchiveInput& in : inputs) {
        PlannedEntry e;
        e.input = &in;
        e.key = sjis::folded(in.name);
        // The engine drops everything up to the last separator before hashing: such a name could
        // never be found.
        if (e.key.empty() || archive_key(in.name) != e.key) {
            error = "'" + label_of(in) + "': an entry name must be a bare file name";
            return false;
        }
        e.hash = archive_name_hash(version, in.name);
        entries.push_back(std::move(e));
    }
    // stable_sort keeps equal hashes in input order, so a clash names the earlier input first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PlannedEntry& a, const PlannedEntry& b) { return a.hash < b.hash; });
    for (size_t i = 1; i < entries.size(); ++i) {
        const PlannedEntry& a = entries[i - 1];
        const PlannedEntry& b = entries[i];
        // After sorting, entries with one hash are neighbours, so adjacent pairs reveal every
        // clash; only the first clash is reported.
        if (a.hash != b.hash) continue;
        if (a.key == b.key)
            error = "'" + label_of(*a.input) + "' and '" + label_of(*b.input) + "' have the same name";
        else
            error = "'" + label_of(*a.input) + "' and '" + label_of(*b.input) + "' collide: both hash to " +
                    hex_hash(version, a.hash) + ", the engine could not tell them apart";
        return false;
    }

    const size_t entry_size = version == 1 ? kArcEntrySizeV1 : version == 2 ? kArcEntrySizeV2 : kArcEntrySizeV3;
    const uint64_t stored_entries = entries.size() + (version == 1 ? 1 : 0);
    // Data starts right after the index. Example: V2 with 3 entries starts at 28 + 3 * 12 = 64. V1
    // with 3 entries starts at 28 + 4 * 8 = 60, counting the end marker.
    uint64_t position = kArcHeaderSize + stored_entries * entry_size;
    const auto too_large = [&] {
        error = "the archive would reach 2 GiB; archives must stay below that";
        return false;
    };
    if (position > kArcMaxFileSize) return too_large();
    data_start = static_cast<uint32_t>(position);
    for (PlannedEntry& e : entries) {
        uint64_t size = e.input->bytes.size();
        if (!e.input->source_path.empty()) {
            std::optional<uint64_t> measured = source_size(e.input->source_path);
            if (!measured) {
                error = "'" + label_of(*e.input) + "': cannot read " + e.input->source_path;
                return false;
            }
            // A non-empty source_path takes precedence over bytes.
            size = *measured;
        }
        // position is 64-bit, so the sum cannot wrap before it is compared with the limit.
        if (position + size > kArcMaxFileSize) return too_large();
        e.offset = static_cast<uint32_t>(position);
        e.size = static_cast<uint32_t>(size);
        position += size;
    }
    // The end of the last entry, which is exactly where parse_archive requires the file to end.
    file_size = static_cast<uint32_t>(position);
    return true;
}

std::string header_and_index(int version, const std::vector<PlannedEntry>& entries, uint32_t data_start,
                             uint32_t file_size) {
    std::string out;
    out.reserve(data_start);
    const char* magic = version == 1 ? kArcMagicV1 : version == 2 ? kArcMagicV2 : kArcMagicV3;
    out.append(magic, 16);
    put_u32(out, static_cast<uint32_t>(entries.size()));
    put_u32(out, 0);
    put_u32(out, 0);
    for (const PlannedEntry& e : entries) {
        // Low word first. For V1 and V2 the cast keeps the whole 32-bit hash.
        put_u32(out, static_cast<uint32_t>(e.hash));
        if (version == 3) put_u32(out, static_cast<uint32_t>(e.hash >> 32));
        put_u32(out, e.offset);
        if (version != 1) put_u32(out, e.size);
    }
    if (version == 1) { // the end marker: only its offset counts
        put_u32(out, 0);
        // parse_archive takes this offset as the end of the data and derives each V1 size from
        // consecutive offsets. This holds because plan lays the data out contiguously in index
        // order.
        put_u32(out, file_size);
    }
    return out;
}

// Copies exactly `size` bytes of a source file; a file that changed size since it was measured
// would shift every later entry, so that is an error.
bool copy_source(std::FILE* out, const PlannedEntry& e, std::string& error) {
    FilePtr in(std::fopen(e.input->source_path.c_str(), "rb"));
    if (!in) {
        error = "'" + label_of(*e.input) + "': cannot read " + e.input->source_path;
        return false;
    }
    // A 64 KiB buffer on the stack.
    char buf[1 << 16];
    uint32_t left = e.size;
    while (left > 0) {
        size_t want = std::min<size_t>(left, sizeof buf);
        size_t got = std::fread(buf, 1, want, in.get());
        // A source that runs short stops the loop; the left != 0 check below reports it.
        if (got == 0) break;
        if (std::fwrite(buf, 1, got, out) != got) {
            error = "writing the archive failed";
            return false;
        }
        left -= static_cast<uint32_t>(got);
    }
    // A byte still readable after size bytes means the file grew.
    if (left != 0 || std::fgetc(in.get()) != EOF) {
        error = "'" + label_of(*e.input) + "' changed while it was being packed";
        return false;
    }
    return true;
}

} // namespace

uint64_t archive_name_hash(int version, std::string_view name) {
    std::string key = sjis::folded(name);
    return version == 3 ? name_hash64(key) : crc32(key);
}

ArchiveWriteResult write_archive(std::FILE* out, int version, const std::vector<ArchiveInput>& inputs) {
    ArchiveWriteResult result;
    std::vector<PlannedEntry> entries;
    uint32_t data_start = 0, file_size = 0;
    // On a planning failure, ok stays false and error carries plan's message.
    if (!plan(version, inputs, entries, data_start, file_size, result.error)) return result;

    std::string head = header_and_index(version, entries, data_start, file_size);
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) {
        result.error = "writing the archive failed";
        return result;
    }
    // Data goes out in index order, matching the offsets that plan assigned.
    for (const PlannedEntry& e : entries) {
        if (e.input->source_path.empty()) {
            const std::string& bytes = e.input->bytes;
            if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
                result.error = "writing the archive failed";
                return result;
            }
        } else if (!copy_source(out, e, result.error)) {
            return result;
        }
    }
    // Flushing surfaces buffered write errors before success is reported.
    if (std::fflush(out) != 0) {
        result.error = "writing the archive failed";
        return result;
    }
    result.ok = true;
    result.entry_count = static_cast<uint32_t>(entries.size());
    result.file_size = file_size;
    return result;
}

ArchiveWriteResult write_archive_file(const std::string& path, int version, const std::vector<ArchiveInput>& inputs) {
    // Output goes to path + ".part", so path is touched only by the rename after a complete write.
    const std::string temp = path + ".part";
    FilePtr out(std::fopen(temp.c_str(), "wb"));
    if (!out) {
        ArchiveWriteResult result;
        result.error = "cannot create " + temp;
        return result;
    }
    ArchiveWriteResult result = write_archive(out.get(), version, inputs);
    // release hands the stream to fclose, so FilePtr does not close it a second time. A failed
    // close can mean buffered data never reached the file.
    bool closed = std::fclose(out.release()) == 0;
    if (result.ok && !closed) {
        result.ok = false;
        result.error = "writing the archive failed";
    }
    if (result.ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        result.ok = false;
        result.error = "cannot create " + path;
    }
    // After any failure, including a failed rename, the partial file is deleted.
    if (!result.ok) std::remove(temp.c_str());
    return result;
}

std::optional<std::string> build_archive(int version, const std::vector<ArchiveInput>& inputs, std::string* error) {
    std::vector<PlannedEntry> entries;
    uint32_t data_start = 0, file_size = 0;
    std::string message;
    if (!plan(version, inputs, entries, data_start, file_size, message)) {
        // error may be null; the message is then dropped.
        if (error) *error = message;
        return std::nullopt;
    }
    std::string out = header_and_index(version, entries, data_start, file_size);
    for (const PlannedEntry& e : entries) {
        if (e.input->source_path.empty()) {
            out += e.input->bytes;
            continue;
        }
        FilePtr in(std::fopen(e.input->source_path.c_str(), "rb"));
        size_t before = out.size();
        // The bytes are read straight into the grown string. A source that cannot be opened, reads
        // short or has extra bytes is reported as changed.
        out.resize(before + e.size);
        if (!in || std::fread(out.data() + before, 1, e.size, in.get()) != e.size || std::fgetc(in.get()) != EOF) {
            if (error) *error = "'" + label_of(*e.input) + "' changed while it was being packed";
            return std::nullopt;
        }
    }
    return out;
}

} // namespace tavrin
