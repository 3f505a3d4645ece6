// How much physical memory the system can give without swapping, for the picture cache's budget.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

// MemAvailable of /proc/meminfo in bytes; nullopt when the system does not say.
std::optional<uint64_t> available_physical_memory();

// The MemAvailable line of a meminfo text, in bytes (exposed for tests).
std::optional<uint64_t> parse_meminfo_available(std::string_view meminfo);

} // namespace tavrin
