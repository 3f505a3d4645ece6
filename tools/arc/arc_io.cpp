/*
 * Opens the file in binary mode and hands it to the shared archive parser. Each failure becomes
 * one report line: the file cannot be opened, there is not enough memory for the index, or the
 * archive is damaged.
 */
#include "arc_io.h"

#include "arc_commands.h"
#include "common/file_ptr.h"

namespace tavrin::arc {

std::optional<ArchiveIndex> open_archive(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        report("cannot open '" + path + "'");
        return std::nullopt;
    }
    ArchiveError error;
    std::optional<ArchiveIndex> archive = parse_archive(file.get(), error);
    // Any parse error other than OutOfMemory is reported as damage.
    if (!archive)
        report(error == ArchiveError::OutOfMemory ? "not enough memory for the index of '" + path + "'"
                                                  : "'" + path + "' is damaged (not a valid archive)");
    return archive;
}

} // namespace tavrin::arc
