/*
 * Copies the message window's backlog block and shown flag between the engine's text state and a
 * snapshot's block. The static_assert keeps both sizes equal, so each copy moves exactly 40000
 * bytes.
 */
#include "save/save_message_block.h"

#include <algorithm>

#include "engine.h"

namespace tavrin {

static_assert(Backlog::kSize == kMessageBlockBytes, "a save file holds the whole backlog block");

bool copy_message_block_out(Engine& engine, std::span<uint8_t, kMessageBlockBytes> out) {
    std::span<uint8_t, Backlog::kSize> block = engine.text.backlog_bytes();
    std::copy(block.begin(), block.end(), out.begin());
    return engine.text.shown();
}

void copy_message_block_in(Engine& engine, std::span<const uint8_t, kMessageBlockBytes> in, bool shown) {
    std::copy(in.begin(), in.end(), engine.text.backlog_bytes().begin());
    engine.text.set_shown(shown);
}

} // namespace tavrin
