/*
 * Reads the kernel's MemAvailable figure: available_physical_memory loads /proc/meminfo whole, and
 * parse_meminfo_available scans it line by line for the key.
 */
#include "platform/memory_info.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace tavrin {

std::optional<uint64_t> parse_meminfo_available(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    size_t at = 0;
    while (at < meminfo.size()) {
        size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos) end = meminfo.size();
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        // The key must begin the line; other lines are skipped.
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        uint64_t kib = 0;
        // from_chars stops at the unit, so "MemAvailable:   123 kB" yields 123, or 125952 bytes.
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
        // A key line without a number ends the search; no later line is tried.
        if (ec != std::errc() || ptr == line.data()) return std::nullopt;
        // Larger values would wrap when multiplied by 1024.
        if (kib > UINT64_MAX / 1024) return std::nullopt;
        return kib * 1024; // the kernel writes "kB" and means KiB
    }
    return std::nullopt;
}

std::optional<uint64_t> available_physical_memory() {
    std::ifstream in("/proc/meminfo");
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_meminfo_available(text);
}

} // namespace tavrin
