// Conversion between the engine's Shift-JIS (CP932) and the UTF-8 of the Linux side: window
// titles, message boxes, standard error, the clipboard, font names and file names on disk.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// nullopt when the text has no form in the other encoding.
std::optional<std::string> cp932_to_utf8(std::string_view sjis);
std::optional<std::string> utf8_to_cp932(std::string_view utf8);

// True when every byte is ASCII (such text is the same in both encodings).
bool is_ascii(std::string_view text);

// Lossy forms for messages: unconvertible bytes become "?".
std::string cp932_to_utf8_lossy(std::string_view sjis);

} // namespace tavrin
