// CRC-32 (ISO-HDLC / zlib: reflected polynomial 0xEDB88320, register starts at all ones, result
// complemented). Every name the engine looks up -- functions, variables, system calls, objects,
// archive entries of 32-bit archives -- is keyed by this hash.
//
// constexpr so that system-call tables can hash their names at compile time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin {

namespace detail {
constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        table[i] = v;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = make_crc32_table();
} // namespace detail

constexpr uint32_t crc32(std::string_view bytes) {
    uint32_t h = 0xFFFFFFFFu;
    for (char c : bytes) h = detail::kCrc32Table[(h ^ static_cast<uint8_t>(c)) & 0xFF] ^ (h >> 8);
    return ~h;
}

inline uint32_t crc32(const void* data, size_t length) {
    return crc32(std::string_view(static_cast<const char*>(data), length));
}

static_assert(crc32("abc") == 0x352441C2u);
static_assert(crc32("") == 0);

} // namespace tavrin
