#include "save/save_message_block.h"

#include <algorithm>

#include "engine.h"

namespace tavrin {

bool copy_message_block_out(Engine& engine, std::span<uint8_t, kMessageBlockBytes> out) {
    std::span<uint8_t, Backlog::kSize> block = engine.text.backlog_bytes();
    std::copy(block.begin(), block.end(), out.begin());
    return engine.text.shown();
}

void copy_message_block_in(Engine& engine, std::span<const uint8_t, kMessageBlockBytes> in, bool shown) {
    std::span<uint8_t, Backlog::kSize> block = engine.text.backlog_bytes();
    std::copy(in.begin(), in.end(), block.begin());
    engine.text.set_shown(shown);
}

} // namespace tavrin
