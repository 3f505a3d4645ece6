/*
 * Reads BMP headers and decodes uncompressed BMP pixel data into pages. parse_header fills a
 * BmpHeader from either the 12-byte core header or an info header of 40 bytes or more.
 * read_bmp_size uses only that header. decode_bmp also checks size, depth and compression, creates
 * the colour page, then copies the palette and the rows. For 32-bit pictures it moves the fourth
 * bytes into a separate transparency page. The returned status tells a missing picture (Invalid,
 * Unsupported, OutOfMemory) apart from a partly read one (Damaged).
 */
#include "graphics/bmp_codec.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {

// Little-endian reads; callers make sure that p has 2 or 4 readable bytes.
uint32_t u16le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The file header holds the "BM" signature and, at byte 10, the offset of the pixel data.
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitfields = 3;

struct BmpHeader {
    uint32_t pixel_offset = 0;
    uint32_t info_size = 0;
    int32_t width = 0;
    int32_t height = 0; // as stored: negative for top-down rows
    uint32_t bit_count = 0;
    uint32_t compression = kRgb;
    uint32_t colours_used = 0;
};

bool parse_header(std::span<const uint8_t> f, BmpHeader& h) {
    // kFileHeaderSize + 4 bytes are enough to read the signature, the pixel offset and the info
    // header size.
    if (f.size() < kFileHeaderSize + 4 || f[0] != 'B' || f[1] != 'M') return false;
    h.pixel_offset = u32le(&f[10]);
    h.info_size = u32le(&f[14]);
    if (h.info_size == kCoreHeaderSize) {
        if (f.size() < kFileHeaderSize + kCoreHeaderSize) return false;
        h.width = static_cast<int32_t>(u16le(&f[18]));
        // Core headers hold 16-bit sizes; the height is sign-extended so that a top-down core
        // picture keeps its negative height. Compression stays kRgb and colours_used stays 0.
        h.height = static_cast<int32_t>(static_cast<int16_t>(u16le(&f[20])));
        h.bit_count = u16le(&f[24]);
        return true;
    }
    // Any info size of 40 or more is accepted, and only its first 40 bytes are read.
    if (h.info_size < kInfoHeaderSize || f.size() < kFileHeaderSize + kInfoHeaderSize) return false;
    h.width = static_cast<int32_t>(u32le(&f[18]));
    h.height = static_cast<int32_t>(u32le(&f[22]));
    h.bit_count = u16le(&f[28]);
    h.compression = u32le(&f[30]);
    h.colours_used = u32le(&f[46]);
    return true;
}

// Bit fields are accepted only when they describe the plain layout (blue, green, red, fourth).
bool plain_bitfields(std::span<const uint8_t> f, const BmpHeader& h) {
    // The masks follow the 40-byte header (inside the longer headers, or right after it).
    size_t at = kFileHeaderSize + kInfoHeaderSize;
    // Only the masks 0x00FF0000, 0x0000FF00 and 0x000000FF at 32 bits pass; other masks or depths
    // leave the picture Unsupported.
    if (f.size() < at + 12) return false;
    return u32le(&f[at]) == 0x00FF0000u && u32le(&f[at + 4]) == 0x0000FF00u && u32le(&f[at + 8]) == 0x000000FFu &&
           h.bit_count == 32;
}

} // namespace

bool read_bmp_size(std::span<const uint8_t> file, BmpSize& size) {
    BmpHeader h;
    if (!parse_header(file, h)) return false;
    size.width = h.width;
    // Top-down pictures store a negative height; the picture is as tall as its absolute value.
    size.height = h.height == INT32_MIN ? INT32_MAX : (h.height < 0 ? -h.height : h.height);
    return true;
}

DecodedPicture decode_bmp(std::span<const uint8_t> f, PageList& pages, int32_t max_side) {
    DecodedPicture out;
    BmpHeader h;
    if (!parse_header(f, h)) return out;
    // A width of zero or less, a height of zero, or a height of INT32_MIN keeps the default
    // status, Invalid.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return out;
    const bool top_down = h.height < 0;
    const int32_t height = top_down ? -h.height : h.height;
    if (h.width > max_side || height > max_side) return out;

    // From here on, a rejection means the sizes were plausible but the depth or compression is not
    // one this code reads.
    out.status = DecodeStatus::Unsupported;
    if (h.bit_count != 8 && h.bit_count != 24 && h.bit_count != 32) return out;
    if (h.compression != kRgb && !(h.compression == kBitfields && plain_bitfields(f, h))) return out;

    // Rows are padded to 4 bytes, and the width is computed in 64 bits so that it cannot overflow.
    // For example, width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes: 9 of pixels and 3 of
    // padding.
    const int64_t row_bytes64 = ((int64_t{h.width} * h.bit_count + 31) / 32) * 4;
    // 24-bit pictures are widened to 32-bit pages, while 8-bit ones keep their palette indices.
    const int32_t page_bpp = h.bit_count == 8 ? 8 : 32;
    Page* colour = pages.create(h.width, height, page_bpp);
    if (!colour) {
        // A failed create counts as Invalid when a page of 4 bytes per pixel would exceed
        // kMaxPageBytes, and as OutOfMemory otherwise.
        out.status = int64_t{h.width} * height * 4 > static_cast<int64_t>(PageList::kMaxPageBytes)
                         ? DecodeStatus::Invalid
                         : DecodeStatus::OutOfMemory;
        return out;
    }
    out.colour = colour->id;
    out.status = DecodeStatus::Ok;

    // Palette: 4-byte entries after the 40-byte (or longer) header, 3-byte ones after the 12-byte
    // header; as many as the header says (0 = 256), never more than 256 nor past the file's end.
    if (h.bit_count == 8) {
        const bool core = h.info_size == kCoreHeaderSize;
        const size_t entry = core ? 3 : 4;
        size_t at = kFileHeaderSize + h.info_size;
        // The palette starts right after the info header, whatever its size; with bit fields, the
        // 12 mask bytes come first.
        if (!core && h.compression == kBitfields) at += 12;
        // Core headers always read 256 entries. Otherwise colours_used 16, for example, fills
        // entries 0-15 and leaves 16-255 zero.
        size_t count = core || h.colours_used == 0 ? 256 : std::min<uint32_t>(h.colours_used, 256);
        colour->palette.fill(0);
        for (size_t i = 0; i < count && at + (i + 1) * entry <= f.size(); ++i) {
            colour->palette[i * 4 + 0] = f[at + i * entry + 0];
            colour->palette[i * 4 + 1] = f[at + i * entry + 1];
            colour->palette[i * 4 + 2] = f[at + i * entry + 2];
        }
    }

    // Rows: whatever the file holds of them; a header that promises more leaves the rest blank.
    const size_t row_bytes = static_cast<size_t>(row_bytes64);
    const size_t start = h.pixel_offset;
    bool any_opacity = false;
    for (int32_t r = 0; r < height; ++r) {
        size_t at = start + static_cast<size_t>(r) * row_bytes;
        // Only the pixel bytes of the last row need to be present, not its padding. A row that
        // starts past the end, or falls short of those bytes, ends decoding as Damaged.
        if (start > f.size() || at > f.size() || f.size() - at < static_cast<size_t>(h.width) * (h.bit_count / 8)) {
            out.status = DecodeStatus::Damaged;
            break;
        }
        const uint8_t* s = &f[at];
        // Bottom-up files store the bottom row first, so file row r goes to page row height - 1 -
        // r.
        uint8_t* d = colour->row(top_down ? r : height - 1 - r);
        if (h.bit_count == 8) {
            std::memcpy(d, s, static_cast<size_t>(h.width));
        } else if (h.bit_count == 24) {
            for (int32_t x = 0; x < h.width; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        } else {
            for (int32_t x = 0; x < h.width; ++x, s += 4, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = s[3]; // kept for now: becomes the transparency page below
                any_opacity |= s[3] != 0;
            }
        }
    }

    if (h.bit_count == 32) {
        // Only a 32-bit picture with at least one nonzero fourth byte gets a transparency page.
        if (any_opacity) {
            Page* alpha = pages.create_8bit(h.width, height);
            if (!alpha) {
                // The colour page stays in out.colour even though the status is OutOfMemory.
                out.status = DecodeStatus::OutOfMemory;
                return out;
            }
            out.transparency = alpha->id;
            for (int32_t y = 0; y < height; ++y) {
                uint8_t* c = colour->row(y);
                uint8_t* a = alpha->row(y);
                // Opacity 255 becomes transparency 0, and opacity 0 becomes 255.
                for (int32_t x = 0; x < h.width; ++x, c += 4) a[x] = static_cast<uint8_t>(255 - c[3]);
            }
        }
        // Loaded pictures have the fourth byte 0.
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* c = colour->row(y);
            for (int32_t x = 0; x < h.width; ++x) c[x * 4 + 3] = 0;
        }
    }
    return out;
}

} // namespace tavrin
