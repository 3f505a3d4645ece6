// The 64-bit name hash of V3 archives and of the loose-file tables: a right-shifting CRC-64 whose
// table is built with XOR-before-shift of 0x85E1C3D753D46D27 (equal to the usual right-shifting
// table of 0x42F0E1EBA9EA3693), register starting at all ones, result complemented.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tavrin {

namespace detail {
constexpr std::array<uint64_t, 256> make_hash64_table() {
    std::array<uint64_t, 256> table{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t v = i;
        for (int bit = 0; bit < 8; ++bit) {
            if (v & 1) v ^= 0x85E1C3D753D46D27ull;
            v >>= 1;
        }
        table[i] = v;
    }
    return table;
}
inline constexpr std::array<uint64_t, 256> kHash64Table = make_hash64_table();
} // namespace detail

constexpr uint64_t name_hash64(std::string_view bytes) {
    uint64_t h = ~0ull;
    for (char c : bytes) h = detail::kHash64Table[(h ^ static_cast<uint8_t>(c)) & 0xFF] ^ (h >> 8);
    return ~h;
}

static_assert(detail::kHash64Table[128] == 0x42F0E1EBA9EA3693ull);
static_assert(name_hash64("abc") == 0xE11E20057089DB01ull);

} // namespace tavrin
