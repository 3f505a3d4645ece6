/*
 * Saves a 32-bit page as a non-interlaced 8-bit RGB PNG. The first three bytes of each pixel are
 * taken as blue, green and red and reordered into one reused row buffer for libpng. libpng errors
 * come back through on_png_error, which stores the message in `error` and jumps to the setjmp. The
 * file is closed on every path once it is open.
 */
#include "graphics/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>


namespace tavrin {

namespace {

// libpng reports errors by longjmp; the jump lands in write_png_file and nothing is left open
// but the file, which the caller's handle closes.
void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

} // namespace

bool write_png_file(const Page& page, const std::string& path, std::string& error) {
    if (page.bits_per_pixel != 32 || page.width < 1 || page.height < 1) {
        error = "not a 32-bit page";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(page.width) * 3);
    bool ok = false;
    // setjmp returns 0 on the first pass and nonzero after a libpng error, whose message is
    // already in `error`. Only a failed png or info creation reaches the fallback message.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 3);
        png_write_info(png, info);
        for (int32_t y = 0; y < page.height; ++y) {
            const uint8_t* p = page.row(y);
            for (int32_t x = 0; x < page.width; ++x, p += 4) {
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        ok = true;
    } else if (error.empty()) {
        error = "out of memory";
    }
    png_destroy_write_struct(&png, &info);
    // fclose flushes buffered output, so a write failure can first show up here. Its message
    // replaces `error` only when nothing failed before.
    if (std::fclose(file) != 0 && ok) {
        error = "cannot write " + path;
        ok = false;
    }
    return ok;
}

} // namespace tavrin
