// The message window's part of a saved game: its 40000-byte text block and whether the window
// was shown at the save point.
//
// INTEGRATION POINT: the message window (engine/text) owns both and exposes them as accessors.
// Until it is wired in, the block and the flag are held in MessageBlockHolder below, inside the
// save subsystem; these two functions are the only places that touch them, so wiring the text
// subsystem in means changing their bodies only.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace tavrin {

struct Engine;

inline constexpr size_t kMessageBlockBytes = 40000;

struct MessageBlockHolder {
    std::array<uint8_t, kMessageBlockBytes> block{};
    bool shown = false;
};

// For a snapshot: copies the block out and gives the shown flag.
bool copy_message_block_out(Engine& engine, std::span<uint8_t, kMessageBlockBytes> out);
// On load: puts the block and the flag back.
void copy_message_block_in(Engine& engine, std::span<const uint8_t, kMessageBlockBytes> in, bool shown);

} // namespace tavrin
