/*
 * Turns a 24- or 32-bit page into a plain RCT file on disk. encode_rct_file keeps the first three
 * bytes of each pixel, compresses them with encode_rct_pixels and puts make_rct_header in front.
 * write_rct_file turns away pages that the encoder cannot take before it calls encode_rct_file.
 */
#include "graphics/picture_writer.h"

#include <cstdio>
#include <cstring>

#include "graphics/rct_codec.h"
#include "platform/file_system.h"

namespace tavrin {

std::vector<uint8_t> encode_rct_file(const Page& page) {
    const int32_t w = page.width, h = page.height;
    const int32_t bytes_per_pixel = page.bits_per_pixel / 8;
    std::vector<uint8_t> packed(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    uint8_t* d = packed.data();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = page.row(y);
        // The source steps by the pixel size, 3 or 4 bytes, and the packed buffer steps by 3, so
        // any fourth byte is dropped.
        for (int32_t x = 0; x < w; ++x, s += bytes_per_pixel, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    std::vector<uint8_t> data = encode_rct_pixels(packed.data(), w, h);
    auto header = make_rct_header(w, h, static_cast<int32_t>(data.size()));
    // resize and copy: GCC 12 warns falsely about a range insert here.
    std::vector<uint8_t> file(header.size() + data.size());
    std::memcpy(file.data(), header.data(), header.size());
    if (!data.empty()) std::memcpy(file.data() + header.size(), data.data(), data.size());
    return file;
}

bool write_rct_file(const Page& page, const std::string& path) {
    if (page.bits_per_pixel < 24 || page.width < 1 || page.height < 1) return false;
    std::vector<uint8_t> file = encode_rct_file(page);
    FilePtr f = fs::open_file(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f.get()) == file.size();
    // release hands the handle to fclose, and a failed close, which may be a failed flush, counts
    // as a failed write.
    return std::fclose(f.release()) == 0 && ok;
}

} // namespace tavrin
