// Writing a 32-bit page as a PNG file (screenshots of the screen page).
#pragma once
#include <string>

#include "graphics/page.h"

namespace tavrin {

// Writes the colour bytes of a 32-bit page as an 8-bit RGB PNG to `path` (a path on disk, UTF-8).
// False with `error` set when the page is not 32-bit or the file cannot be written.
bool write_png_file(const Page& page, const std::string& path, std::string& error);

} // namespace tavrin
