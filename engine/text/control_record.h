// Control records: short texts whose first character selects what they do, with numeric fields
// written as "0x" and 8 hexadecimal digits at offsets 1, 11, 21, 31, 41 and 51, and a text field
// after the numbers where the kind has one.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin::record {

inline constexpr size_t kFieldSize = 10; // "0x" + 8 digits

// Numeric field `index` (0-5) of a record. Each digit's value is its position in
// "00112233445566778899aAbBcCdDeEfF" divided by 2; a character not in that table and digits
// past the end of the record count as 0.
int32_t field(std::string_view record, int index);
// The text after `numeric_fields` numeric fields (empty when the record is shorter).
std::string_view text_after(std::string_view record, int numeric_fields);

// "k" + each value as "0x%08x" + text.
std::string make(char kind, std::initializer_list<int32_t> values, std::string_view text = {});

} // namespace tavrin::record
