// Writing pages as plain RCT files (the picture cache folder's format).
#pragma once
#include <string>
#include <vector>

#include "graphics/page.h"

namespace tavrin {

// The whole file for the colour bytes of a 32-bit (or 24-bit) page: header and compressed data.
std::vector<uint8_t> encode_rct_file(const Page& page);
// Writes it to `path` (Shift-JIS); false when the file cannot be written.
bool write_rct_file(const Page& page, const std::string& path);

} // namespace tavrin
