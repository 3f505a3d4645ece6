// The key of scrambled objects: code byte i is XORed with key byte (i mod 1024). One table,
// shared by the engine (descrambling) and the compiler (scrambling); the operation is its own
// inverse. The bytes come from a fixed xorshift sequence, so the table is the same everywhere.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin {

namespace detail {
constexpr std::array<uint8_t, 1024> make_scramble_key() {
    std::array<uint8_t, 1024> key{};
    uint32_t x = 0x7A5C3E91u;
    for (uint8_t& k : key) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        k = static_cast<uint8_t>(x >> 24);
    }
    return key;
}
} // namespace detail

inline constexpr std::array<uint8_t, 1024> kScrambleKey = detail::make_scramble_key();

inline void scramble_code(uint8_t* code, size_t size) {
    for (size_t i = 0; i < size; ++i) code[i] ^= kScrambleKey[i % 1024];
}

} // namespace tavrin
