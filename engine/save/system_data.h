// The system data file "savedata/tavrin_system.mss": what belongs to the player rather than to one
// play-through. A 40024-byte header (magic "TavrinSysV1.100", record count N, pool size P, the
// seen-name table of 10000 entries), then N value records of the "#" variables and the P-byte
// object pool, in the format of the save slots.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/value.h"

namespace tavrin {

inline constexpr char kSystemDataMagic[16] = "TavrinSysV1.100";
inline constexpr size_t kSeenEntries = 10000;
inline constexpr size_t kSystemHeaderSize = 24 + 4 * kSeenEntries;
static_assert(kSystemHeaderSize == 40024);

// The seen-name table: CRC-32 entries, 0 marks a free entry.
using SeenTable = std::array<uint32_t, kSeenEntries>;

// The entry of a name: the CRC-32 of the name cut at its first "." and case-folded (ASCII and
// full-width Latin letters; double-byte characters stay whole).
uint32_t seen_name_entry(std::string_view name);
// 0, or -1 when every entry holds another name.
int seen_register(SeenTable& table, std::string_view name);
bool seen_query(const SeenTable& table, std::string_view name);

struct SystemData {
    SeenTable seen{};
    std::vector<Value> records; // "#" records; reference payloads are pool offsets
    std::string pool;
};

std::string encode_system_data(const SystemData& data);

enum class SystemDataStatus {
    Loaded,
    Missing, // no file, or shorter than its header: a first run
    Damaged, // other magic, or records or pool out of place
};
// Reads the file's bytes into `out`. On Damaged, `out` keeps the seen table when the header's
// magic was right, and no records.
SystemDataStatus decode_system_data(std::string_view bytes, SystemData& out);

} // namespace tavrin
