#include "text/backlog.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

void Backlog::add_text(std::string_view sjis) { add(sjis); }

void Backlog::add_record(std::string_view record) {
    std::string entry;
    entry.reserve(record.size() + 1);
    entry += '\\';
    entry += record;
    add(entry);
}

void Backlog::add(std::string_view text) {
    // A text entry keeps what fits: the block and the 16-bit size both bound it.
    constexpr size_t kMaxText = std::min<size_t>(kSize, 0xFFFF) - 3;
    if (text.size() > kMaxText) text = text.substr(text.size() - kMaxText);
    size_t size = text.size() + 3;
    if (start_ + kSize + size > buffer_.size()) {
        std::memmove(buffer_.data(), buffer_.data() + start_, kSize);
        start_ = 0;
    }
    start_ += size;
    uint8_t* entry = buffer_.data() + start_ + kSize - size;
    std::memcpy(entry, text.data(), text.size());
    entry[text.size()] = 0;
    entry[text.size() + 1] = static_cast<uint8_t>(size & 0xFF);
    entry[text.size() + 2] = static_cast<uint8_t>(size >> 8);
}

std::vector<std::string_view> Backlog::entries() const {
    std::span<const uint8_t, kSize> block = bytes();
    std::vector<std::string_view> out;
    size_t end = kSize;
    while (end >= 3) {
        size_t size = block[end - 2] | (static_cast<size_t>(block[end - 1]) << 8);
        // Size 0: the unused front of the block. A size that runs past the front or whose text
        // is not followed by its zero byte belongs to an entry the block has lost the start of.
        if (size < 3 || size > end || block[end - 3] != 0) break;
        size_t start = end - size;
        out.emplace_back(reinterpret_cast<const char*>(block.data() + start), size - 3);
        end = start;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace tavrin
