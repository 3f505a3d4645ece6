/*
 * Decodes a whole RCT or RC8 file into a new page. The header is parsed first. split() then checks
 * the sizes and slices out the optional base name, the RC8 palette and the compressed block. Only
 * after that is a page created. RC8 expands the 3-byte palette into the page's 4-byte entries and
 * decodes the indices, going through a packed buffer when rows are padded. RCT unscrambles the
 * data if needed, checks the key and decodes into the page.
 */
#include "graphics/engine_picture.h"

#include <cstring>
#include <vector>

namespace tavrin {

namespace {

// Checks the parts of the file that follow the header; on success `data` is the compressed block.
bool split(std::span<const uint8_t> bytes, const RctHeader& h, int32_t max_side, std::span<const uint8_t>& data,
           std::span<const uint8_t>& palette, std::string& base) {
    // Sides must lie within 1..max_side and the length must not be negative.
    if (h.width <= 0 || h.height <= 0 || h.width > max_side || h.height > max_side || h.length < 0) return false;
    // One byte of compressed data covers at most 65663 pixels: bigger claims are lies.
    uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    // With length 1, at most 65664 pixels are accepted.
    if (pixels > uint64_t(h.length) * 65663 + 1) return false;
    size_t pos = kRctHeaderSize;
    if (h.has_base_name()) {
        if (bytes.size() - pos < 2) return false;
        // A 16-bit little-endian name length follows the header.
        size_t n = bytes[pos] | bytes[pos + 1] << 8;
        pos += 2;
        if (bytes.size() - pos < n) return false;
        const char* name = reinterpret_cast<const char*>(bytes.data() + pos);
        // The name ends at the first NUL within n bytes, but all n bytes are still skipped.
        base.assign(name, strnlen(name, n));
        pos += n;
    }
    if (h.is_rc8()) {
        // 256 entries of three bytes each, as the copy loop below reads them.
        if (bytes.size() - pos < kRc8PaletteSize) return false;
        palette = bytes.subspan(pos, kRc8PaletteSize);
        pos += kRc8PaletteSize;
    }
    if (bytes.size() - pos < static_cast<size_t>(h.length)) return false;
    data = bytes.subspan(pos, static_cast<size_t>(h.length));
    return true;
}

} // namespace

EnginePicture decode_engine_picture(std::span<const uint8_t> file, bool rc8, const RctKeyTable& key,
                                    PageList& pages, int32_t max_side) {
    EnginePicture out;
    auto header = parse_rct_header(file);
    // A missing header or the wrong one of the two formats gives Unsupported.
    if (!header || header->is_rc8() != rc8) {
        out.status = DecodeStatus::Unsupported;
        return out;
    }
    std::span<const uint8_t> data, palette;
    if (!split(file, *header, max_side, data, palette, out.base_name)) {
        // No partial name is returned; status keeps its default, Invalid.
        out.base_name.clear();
        return out; // Invalid
    }
    Page* page = pages.create(header->width, header->height, rc8 ? 8 : 32);
    if (!page) {
        out.status = DecodeStatus::OutOfMemory;
        return out;
    }
    out.page = page->id;
    // Set before decoding, so a damaged stream still returns the page along with what was decoded.
    out.status = DecodeStatus::Ok;

    if (rc8) {
        for (size_t i = 0; i < 256; ++i) {
            page->palette[i * 4 + 0] = palette[i * 3 + 0];
            page->palette[i * 4 + 1] = palette[i * 3 + 1];
            page->palette[i * 4 + 2] = palette[i * 3 + 2];
            // The fourth byte of every palette entry is zero.
            page->palette[i * 4 + 3] = 0;
        }
        bool ok;
        if (page->stride == page->width) {
            ok = decode_rc8_pixels(data, header->width, header->height, page->pixels());
        } else {
            // Back-references count in packed rows: decode packed, then move the rows apart.
            std::vector<uint8_t> packed(static_cast<size_t>(header->width) * static_cast<size_t>(header->height));
            ok = decode_rc8_pixels(data, header->width, header->height, packed.data());
            // The rows are copied even when decoding failed, so the decoded part is kept.
            for (int32_t y = 0; y < header->height; ++y)
                std::memcpy(page->row(y), packed.data() + static_cast<size_t>(y) * header->width, header->width);
        }
        if (!ok) out.status = DecodeStatus::Damaged;
        return out;
    }

    std::vector<uint8_t> unscrambled;
    if (header->is_scrambled()) {
        unscrambled.assign(data.begin(), data.end());
        unscramble_rct(unscrambled, key);
        // status stays Ok but nothing is decoded into the page.
        if (!rct_key_matches(unscrambled)) {
            out.wrong_key = true;
            return out;
        }
        data = unscrambled;
    }
    // 32-bit pages are packed (stride = width * 4): decode straight into the page.
    if (!decode_rct_pixels(data, header->width, header->height, page->pixels())) out.status = DecodeStatus::Damaged;
    return out;
}

} // namespace tavrin
