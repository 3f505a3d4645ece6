// Little-endian reading and writing of the save files' 32-bit fields.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::save_io {

inline void put32(std::string& out, uint32_t v) {
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out.append(b, 4);
}

inline void set32(std::string& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

inline uint32_t get32(std::string_view in, size_t offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data() + offset);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A zero-padded text field of `size` bytes: at most size - 1 bytes of `text`, then zeros.
inline void put_text(std::string& out, size_t offset, std::string_view text, size_t size) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out.data() + offset, text.data(), n);
    std::memset(out.data() + offset + n, 0, size - n);
}

// The text of a zero-terminated field: up to the first zero byte inside the field. When the field
// holds no zero byte at all, `terminated` turns false.
inline std::string get_text(std::string_view in, size_t offset, size_t size, bool* terminated = nullptr) {
    std::string_view field = in.substr(offset, size);
    size_t end = field.find('\0');
    if (terminated) *terminated = end != std::string_view::npos;
    return std::string(field.substr(0, end == std::string_view::npos ? field.size() : end));
}

} // namespace tavrin::save_io
