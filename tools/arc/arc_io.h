// Opening archives for the tool's commands.
#pragma once
#include <optional>
#include <string>

#include "resource/archive.h"

namespace tavrin::arc {

// Opens and parses the archive at `path` (UTF-8); reports on standard error and returns nullopt
// when it cannot be opened or is damaged.
std::optional<ArchiveIndex> open_archive(const std::string& path);

} // namespace tavrin::arc
