// The backlog: the last 40000 bytes of story text and control records, in the block layout that
// save files keep byte for byte.
//
// Entries are packed against the end of the block, newest last. Each entry is its text, a zero
// byte and its size as 16-bit little-endian (text length + 3). A control record is kept as "\"
// followed by the record. Adding an entry moves the whole block towards its start by the entry's
// size (the oldest bytes fall off the front) and writes the entry into the freed end; reading
// walks backwards from the end, each entry's last two bytes giving its size.
//
// The block is a window that slides along a buffer twice its size: an entry is written after the
// window and the window moves on by its size, so adding costs the entry's bytes and not the
// block's. Only when the window reaches the buffer's end is it copied back to the front, once
// per 40000 bytes added.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class Backlog {
public:
    static constexpr size_t kSize = 40000;

    // Adds a text entry; a text longer than the block keeps its last bytes that fit.
    void add_text(std::string_view sjis);
    // Adds a control record as "\" + record.
    void add_record(std::string_view record);
    void clear() {
        buffer_.fill(0);
        start_ = 0;
    }

    // The whole block, for save files. Valid until the next change.
    std::span<uint8_t, kSize> bytes() { return std::span<uint8_t, kSize>(buffer_.data() + start_, kSize); }
    std::span<const uint8_t, kSize> bytes() const {
        return std::span<const uint8_t, kSize>(buffer_.data() + start_, kSize);
    }

    // The complete entries, oldest first (a partly overwritten oldest entry is left out). Views
    // into the block: valid until the next change.
    std::vector<std::string_view> entries() const;

private:
    void add(std::string_view text);
    std::array<uint8_t, 2 * kSize> buffer_{};
    size_t start_ = 0; // where the block begins in the buffer
};

} // namespace tavrin
