// Hashes of a name as the lookups fold it (ASCII and full-width Latin to lower case), computed in
// one pass without building the folded copy: lookups by name run often.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/crc32.h"
#include "common/hash64.h"
#include "common/sjis.h"

namespace tavrin {

// Calls feed(byte) for each byte of the folded name.
template <typename Feed>
inline void for_each_folded_byte(std::string_view name, Feed feed) {
    for (size_t i = 0; i < name.size();) {
        uint8_t b = static_cast<uint8_t>(name[i]);
        if (sjis::is_lead_byte(b) && i + 1 < name.size()) {
            uint8_t trail = static_cast<uint8_t>(name[i + 1]);
            if (b == 0x82 && trail >= 0x60 && trail <= 0x79) trail = static_cast<uint8_t>(trail + 0x21);
            feed(b);
            feed(trail);
            i += 2;
        } else {
            feed(b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b);
            ++i;
        }
    }
}

inline uint32_t folded_crc32(std::string_view name) {
    uint32_t h = 0xFFFFFFFFu;
    for_each_folded_byte(name, [&h](uint8_t b) { h = detail::kCrc32Table[(h ^ b) & 0xFF] ^ (h >> 8); });
    return ~h;
}

inline uint64_t folded_hash64(std::string_view name) {
    uint64_t h = ~0ull;
    for_each_folded_byte(name, [&h](uint8_t b) { h = detail::kHash64Table[(h ^ b) & 0xFF] ^ (h >> 8); });
    return ~h;
}

} // namespace tavrin
