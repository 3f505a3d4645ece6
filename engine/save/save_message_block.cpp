#include "save/save_message_block.h"

#include <algorithm>

#include "engine.h"

namespace tavrin {

bool copy_message_block_out(Engine& engine, std::span<uint8_t, kMessageBlockBytes> out) {
    const MessageBlockHolder& holder = engine.saves.message_block;
    std::copy(holder.block.begin(), holder.block.end(), out.begin());
    return holder.shown;
}

void copy_message_block_in(Engine& engine, std::span<const uint8_t, kMessageBlockBytes> in, bool shown) {
    MessageBlockHolder& holder = engine.saves.message_block;
    std::copy(in.begin(), in.end(), holder.block.begin());
    holder.shown = shown;
}

} // namespace tavrin
