// Helpers for the archive tests: raw archive bytes assembled field by field, so that tests can
// build archives no writer would produce (unsorted, out of order, damaged), and parsing from memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "resource/archive.h"

namespace tavrin::test {

inline void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

inline std::string arc_header(const char (&magic)[16], uint32_t count) {
    std::string out(magic, 16);
    put_u32(out, count);
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

inline std::optional<ArchiveIndex> parse_bytes(const std::string& bytes, ArchiveError* error = nullptr) {
    // A temporary file rather than fmemopen: the same stdio paths as a real archive on disk.
    std::FILE* f = std::tmpfile();
    if (!f) return std::nullopt;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    std::rewind(f);
    ArchiveError e;
    std::optional<ArchiveIndex> result = parse_archive(f, e);
    std::fclose(f);
    if (error) *error = e;
    return result;
}

inline std::string entry_bytes(const std::string& archive, const ArcLocation& loc) {
    return archive.substr(loc.offset, loc.size);
}

} // namespace tavrin::test
