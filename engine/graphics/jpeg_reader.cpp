// libjpeg leaves by longjmp on fatal errors: no function here holds an object with a destructor
// while libjpeg runs, and whatever the callback builds belongs to the caller.
#include "graphics/jpeg_reader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace tavrin {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void leave_on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (a picture that ends early is one) are not printed; the picture is taken as it is.
void stay_quiet(j_common_ptr, int) {}

// Whole pixels at a time, so that the compiler can vectorise it.
void clear_fourth_bytes(uint8_t* row, size_t pixels) {
    for (size_t x = 0; x < pixels; ++x) {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        v &= 0x00FFFFFFu; // little-endian: the fourth byte is the top one
        std::memcpy(row + x * 4, &v, 4);
    }
}

void set_up(jpeg_decompress_struct& cinfo, ErrorManager& err) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = leave_on_error;
    err.base.emit_message = stay_quiet;
}

} // namespace

bool read_jpeg_size(std::span<const uint8_t> file, uint32_t& width, uint32_t& height) {
    if (file.empty()) return false;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    set_up(cinfo, err);
    volatile bool ok = false;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        width = cinfo.image_width;
        height = cinfo.image_height;
        ok = true;
    }
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

JpegResult read_jpeg(std::span<const uint8_t> file, uint32_t max_side, JpegTargetFn target, void* context) {
    if (file.empty()) return JpegResult::Error;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    set_up(cinfo, err);
    volatile JpegResult result = JpegResult::Error;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        if (cinfo.image_width > max_side || cinfo.image_height > max_side) {
            result = JpegResult::Error;
        } else {
            // Blue, green, red straight from the library; grey pictures are spread over the
            // three bytes by it as well.
            cinfo.out_color_space = JCS_EXT_BGRX;
            jpeg_start_decompress(&cinfo);
            JpegTarget out = target(context, cinfo.output_width, cinfo.output_height);
            if (!out.pixels) {
                result = JpegResult::NoTarget;
            } else {
                const JDIMENSION width = cinfo.output_width;
                while (cinfo.output_scanline < cinfo.output_height) {
                    JSAMPROW row = out.pixels + static_cast<size_t>(cinfo.output_scanline) * out.stride;
                    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
                    clear_fourth_bytes(row, width); // the library's filler byte is 255
                }
                jpeg_finish_decompress(&cinfo);
                result = JpegResult::Ok;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return result;
}

} // namespace tavrin
