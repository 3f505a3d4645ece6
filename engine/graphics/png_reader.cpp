// libpng leaves by longjmp on every error: no function here holds an object with a destructor
// while libpng runs, and whatever the callbacks build belongs to the caller.
#include "graphics/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace tavrin {

namespace {

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// This is libpng's read callback, and it hands out the next `length` bytes of the file. pos never
// passes size, so the subtraction cannot wrap. A short file raises png_error, which does not
// return.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (src->size - src->pos < length) png_error(png, "data ends early");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

// libpng's error handler must not return. png_longjmp lands back at the setjmp in read_png with 1,
// which skips the rest of that branch.
[[noreturn]] void fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

} // namespace

// Reads the fixed PNG layout directly: an 8-byte signature, a 4-byte chunk length, the type IHDR
// at byte 12, then big-endian width and height at bytes 16 and 20. Neither the chunk length nor
// its CRC is looked at.
bool read_png_size(std::span<const uint8_t> file, uint32_t& width, uint32_t& height) {
    if (file.size() < 24 || std::memcmp(file.data(), kSignature, 8) != 0 || std::memcmp(&file[12], "IHDR", 4) != 0)
        return false;
    width = be32(&file[16]);
    height = be32(&file[20]);
    return true;
}

PngResult read_png(std::span<const uint8_t> file, uint32_t max_side, PngHeader& header, PngTargetFn target,
                   void* context) {
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return PngResult::Error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
    if (!png) return PngResult::Error;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngResult::Error;
    }
    MemorySource source{file.data(), file.size(), 0};
    // It is volatile because it is read after a longjmp. Each assignment is the last step of its
    // branch, so a libpng error leaves it at Error.
    volatile PngResult result = PngResult::Error;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, read_from_memory);
        // A width or height above max_side makes png_read_info fail, which gives Error.
        png_set_user_limits(png, max_side, max_side);
        png_read_info(png, info);

        png_uint_32 width = 0, height = 0;
        int bit_depth = 0, colour_type = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
        header.width = width;
        header.height = height;
        header.bit_depth = bit_depth;
        header.colour_type = colour_type;
        header.interlace = interlace;
        header.has_transparency =
            (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

        const bool known_type = colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ||
                                colour_type == PNG_COLOR_TYPE_RGB || colour_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                                colour_type == PNG_COLOR_TYPE_PALETTE;
        // Only bit depth 8 passes, so 1-, 2- and 4-bit grey or palette pictures are Unsupported,
        // as well as 16-bit ones.
        if (bit_depth != 8 || !known_type ||
            (interlace != PNG_INTERLACE_NONE && interlace != PNG_INTERLACE_ADAM7)) {
            result = PngResult::Unsupported;
        } else {
            // Everything becomes blue, green, red and a fourth byte: the opacity (a transparency
            // chunk turned into it) or a filler of 0.
            png_set_expand(png);
            png_set_gray_to_rgb(png);
            png_set_bgr(png);
            // With transparency, the alpha channel fills the fourth byte; for pictures with only a
            // tRNS chunk, the expansion above creates that channel.
            if (!header.has_transparency) png_set_filler(png, 0, PNG_FILLER_AFTER);
            // This is 1 pass for plain pictures and 7 for Adam7. Every pass reads all rows into
            // the same target, so pixels from earlier passes must stay in place.
            int passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            // Checks that the transformations really gave 4 bytes per pixel, since that is the row
            // size promised to the target.
            if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row size");

            PngTarget out = target(context, header);
            if (!out.pixels) {
                result = PngResult::NoTarget;
            } else {
                for (int pass = 0; pass < passes; ++pass)
                    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out.pixels + y * out.stride, nullptr);
                result = PngResult::Ok;
            }
        }
    }
    // Runs on every path once both structs exist, including after a longjmp.
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace tavrin
