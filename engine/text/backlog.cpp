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
    std::memmove(block_.data(), block_.data() + size, kSize - size);
    uint8_t* entry = block_.data() + kSize - size;
    std::memcpy(entry, text.data(), text.size());
    entry[text.size()] = 0;
    entry[text.size() + 1] = static_cast<uint8_t>(size & 0xFF);
    entry[text.size() + 2] = static_cast<uint8_t>(size >> 8);
}

std::vector<std::string_view> Backlog::entries() const {
    std::vector<std::string_view> out;
    size_t end = kSize;
    while (end >= 3) {
        size_t size = block_[end - 2] | (static_cast<size_t>(block_[end - 1]) << 8);
        // Size 0: the unused front of the block. A size that runs past the front or whose text
        // is not followed by its zero byte belongs to an entry the block has lost the start of.
        if (size < 3 || size > end || block_[end - 3] != 0) break;
        size_t start = end - size;
        out.emplace_back(reinterpret_cast<const char*>(block_.data() + start), size - 3);
        end = start;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace tavrin
