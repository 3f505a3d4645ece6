/*
 * Keeps the seen-name table and reads and writes the system data file. The table is a fixed array
 * of CRC-32 entries, filled front to back, in which the first 0 ends every search. Encoding writes
 * the magic, the record count, the pool size, the table, the records and the pool. Decoding checks
 * the length, the magic, the exact total size, and each record against the pool before handing
 * anything over.
 */
#include "save/system_data.h"

#include <cstring>

#include "common/crc32.h"
#include "common/sjis.h"
#include "save/byte_io.h"
#include "save/object_pool.h"
#include "save/save_format.h"

namespace tavrin {

using save_io::get32;
using save_io::put32;

uint32_t seen_name_entry(std::string_view name) {
    size_t dot = sjis::find_char(name, '.');
    // Only the part before the first dot counts. For example, "abc.def.ghi" is hashed as the
    // folded "abc".
    std::string cut = sjis::folded(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
    return crc32(cut);
}

int seen_register(SeenTable& table, std::string_view name) {
    uint32_t entry = seen_name_entry(name);
    // Entries are filled in order with no gaps. A name already present returns 0 without any
    // change, and a full table gives -1.
    for (uint32_t& slot : table) {
        if (slot == entry) return 0;
        if (slot == 0) {
            slot = entry;
            return 0;
        }
    }
    return -1;
}

bool seen_query(const SeenTable& table, std::string_view name) {
    uint32_t entry = seen_name_entry(name);
    for (uint32_t slot : table) {
        if (slot == entry) return true;
        // Stopping at the first free entry relies on seen_register never leaving a gap.
        if (slot == 0) return false;
    }
    return false;
}

std::string encode_system_data(const SystemData& data) {
    // sizeof includes the NUL, so the magic takes 16 bytes. The count goes at 16, the pool size at
    // 20 and the table at 24, which are the offsets decode reads.
    std::string out(kSystemDataMagic, sizeof kSystemDataMagic);
    put32(out, static_cast<uint32_t>(data.records.size()));
    put32(out, static_cast<uint32_t>(data.pool.size()));
    for (uint32_t entry : data.seen) put32(out, entry);
    put_value_records(out, data.records);
    out += data.pool;
    return out;
}

SystemDataStatus decode_system_data(std::string_view in, SystemData& out) {
    out = SystemData{};
    if (in.size() < kSystemHeaderSize) return SystemDataStatus::Missing;
    if (std::memcmp(in.data(), kSystemDataMagic, sizeof kSystemDataMagic) != 0) return SystemDataStatus::Damaged;
    // The table is read before the size check, so a file with the right magic but a wrong size
    // still yields its seen entries.
    for (size_t i = 0; i < kSeenEntries; ++i) out.seen[i] = get32(in, 24 + 4 * i);
    uint32_t count = get32(in, 16), pool = get32(in, 20);
    // The 64-bit sum cannot wrap for any 32-bit count or pool size. Trailing bytes also count as
    // Damaged.
    uint64_t expected = kSystemHeaderSize + uint64_t{count} * save_format::kRecordSize + pool;
    if (expected != in.size()) return SystemDataStatus::Damaged;
    size_t at = kSystemHeaderSize;
    std::vector<Value> records = get_value_records(in, at, count);
    // Whatever scope the file holds, these are the persistent variables.
    for (Value& v : records) v.scope = kScopePersistent;
    at += size_t{count} * save_format::kRecordSize;
    std::string pool_bytes(in.substr(at, pool));
    PoolReader reader(pool_bytes);
    // `out` receives the records only after every record passes, so a bad reference leaves them
    // empty.
    for (const Value& v : records)
        if (!reader.check(v)) return SystemDataStatus::Damaged;
    out.records = std::move(records);
    out.pool = std::move(pool_bytes);
    return SystemDataStatus::Loaded;
}

} // namespace tavrin
