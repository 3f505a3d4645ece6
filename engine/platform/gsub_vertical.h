// The vertical forms of an OpenType font: the single substitutions of its "vert" and "vrt2"
// features (GSUB lookups of type 1, also behind type 7 extensions). FreeType lays glyphs out but
// does not apply GSUB, so vertical writing reads these substitutions itself. Font files are
// outside data: the reader checks every offset and stops at the table's end.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace tavrin {

// Glyph index -> its vertical form. Empty when the table is absent, damaged or has no such
// feature.
std::unordered_map<uint32_t, uint32_t> read_vertical_substitutions(std::string_view gsub);

} // namespace tavrin
