// The message window's part of a saved game: its 40000-byte backlog block and whether the window
// was shown at the save point. The message window (engine/text) owns both; these two functions
// are the only places the save layer touches them.
#pragma once
#include <cstdint>
#include <span>

#include "save/save_format.h"

namespace tavrin {

struct Engine;

// The save file's block (the backlog's own size is checked equal in save_message_block.cpp).
inline constexpr size_t kMessageBlockBytes = save_format::kMessageBlockSize;

// For a snapshot: copies the block out and gives the shown flag.
bool copy_message_block_out(Engine& engine, std::span<uint8_t, kMessageBlockBytes> out);
// On load: puts the block and the flag back.
void copy_message_block_in(Engine& engine, std::span<const uint8_t, kMessageBlockBytes> in, bool shown);

} // namespace tavrin
