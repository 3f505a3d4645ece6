// Building archives (versions 1, 2 and 3) from named contents, for the packer and for tests.
//
// Each entry's name is folded as the engine folds requested names and hashed with the version's
// hash (CRC-32 for V1/V2, name_hash64 for V3). The index is sorted ascending by hash and the data
// is laid out in index order directly after the index (V1 needs that order; V2/V3 get it too).
// The file ends exactly at the last data byte; the reserved header words are zero.
//
// Two names with equal hashes cannot live in one archive (the engine could never tell them
// apart): the writer refuses them, as it refuses archives of 2 GiB or more (file positions are
// signed 32-bit) and archives without entries.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct ArchiveInput {
    // The lookup name (Shift-JIS): a bare file name such as "bg01.png", without folder part.
    std::string name;
    // The contents, used when source_path is empty.
    std::string bytes;
    // A file on disk whose contents are streamed into the archive (a path as the C library's
    // fopen takes it: UTF-8 on this platform).
    std::string source_path;
    // What error messages call this entry (the packer passes the file's path); the name if empty.
    std::string label;
};

inline ArchiveInput archive_bytes(std::string name, std::string bytes) { return {std::move(name), std::move(bytes), {}, {}}; }
inline ArchiveInput archive_file(std::string name, std::string source_path, std::string label = {}) {
    return {std::move(name), {}, std::move(source_path), std::move(label)};
}

// The hash an entry name is stored under in an archive of `version` (1, 2: CRC-32; 3: 64-bit).
uint64_t archive_name_hash(int version, std::string_view name);

struct ArchiveWriteResult {
    bool ok = false;
    std::string error; // English, naming the entries concerned by their labels
    uint32_t entry_count = 0;
    uint32_t file_size = 0;
};

// Writes the archive to an open stream (from its current position, which should be the start).
ArchiveWriteResult write_archive(std::FILE* out, int version, const std::vector<ArchiveInput>& inputs);
// Writes the archive to `path` (a disk path, UTF-8): first to a temporary file beside it, renamed
// over the target only when everything was written, so a failure leaves no half archive behind.
ArchiveWriteResult write_archive_file(const std::string& path, int version, const std::vector<ArchiveInput>& inputs);
// Builds the archive in memory; nullopt with `error` set on failure.
std::optional<std::string> build_archive(int version, const std::vector<ArchiveInput>& inputs, std::string* error = nullptr);

} // namespace tavrin
