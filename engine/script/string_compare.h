// String comparison as scripts see it: both sides copied to at most 2,047 bytes, ASCII and
// full-width Latin letters folded to lower case, then compared character by character with a
// double-byte character taken as its 16-bit code.
#pragma once
#include <string_view>

namespace tavrin {

// <0, 0 or >0 as a is below, equal to or above b.
int compare_script_strings(std::string_view a, std::string_view b);

} // namespace tavrin
