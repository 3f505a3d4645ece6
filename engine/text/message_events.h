// The events the message window raises for the game's scripts. A script hooks them by name
// (event_hook); the engine raises them by the CRC-32 of the name. docs/events.md lists them.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "common/crc32.h"

namespace tavrin {

enum class MessageEvent {
    Name,       // a speaker name split off before "「": s name
    Line,       // a line was drawn: i no-wait flag, i height, i width, i y, i x, i page
    EmptyLine,  // a line came back empty
    Clear,      // the window was cleared (w record, console_cls) or the text ran past the area
    PageEnd,    // P record: the end of a page of text
    Page,       // p record: a page break
    Record,     // g record: up to six values
    Command,    // x record: s text
    WindowOn,   // console_on: i page, i 1
    WindowOff,  // console_off: i page, i 0
    Count
};

inline constexpr std::array<std::string_view, static_cast<size_t>(MessageEvent::Count)> kMessageEventNames = {
    "message_name",  "message_line", "message_empty_line", "message_clear",  "message_page_end",
    "message_page",  "message_record", "message_command",  "message_window_on", "message_window_off",
};
static_assert(kMessageEventNames.size() == static_cast<size_t>(MessageEvent::Count), "one name per event");

inline constexpr std::array<uint32_t, static_cast<size_t>(MessageEvent::Count)> kMessageEventHashes = [] {
    std::array<uint32_t, static_cast<size_t>(MessageEvent::Count)> hashes{};
    for (size_t k = 0; k < hashes.size(); ++k) hashes[k] = crc32(kMessageEventNames[k]);
    return hashes;
}();
inline uint32_t message_event_hash(MessageEvent e) { return kMessageEventHashes[static_cast<size_t>(e)]; }

} // namespace tavrin
