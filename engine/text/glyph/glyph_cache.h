// The glyph cache: rasterised characters of one face and size, kept between runs in a ".fcd"
// file so that later runs skip the font engine for characters already seen.
//
// In memory and on disk the cache is one table, little-endian:
//   face           260 bytes, NUL-terminated Shift-JIS (with "@" for vertical faces)
//   cache width    int32, half-width character width x 4
//   cache height   int32, character height x 4
//   widths         65536 bytes, direct-indexed by character; 0 = not cached
//   offsets        65536 int32, each glyph's bitmap in the glyph data; 0 = not cached
//   capacity       uint32, allocated glyph data minus 32
//   used           uint32, glyph data in use; starts at 4
//   slot           4 bytes without meaning, kept as read
// followed in the file by `used` bytes of glyph data: 8-bit coverage, 255 = no ink, 0 = full ink.
//
// A character's index is its byte, or second byte * 256 + first byte for a double-byte
// character. Its bitmap is (cache height / 4) rows of `width` bytes; vertical faces store the
// screen rows of a character lying along the column instead: `width` rows of (cache height / 4)
// bytes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr size_t kFontCacheFaceBytes = 260;
inline constexpr size_t kFontCacheHeaderBytes = kFontCacheFaceBytes + 4 + 4 + 65536 + 65536 * 4 + 4 + 4 + 4;
static_assert(kFontCacheHeaderBytes == 327960);
// The glyph data grows in steps of this many bytes.
inline constexpr uint32_t kFontCacheStep = 524288;

// "fc_<face>_<width>x<height>.fcd" (or "fca_..." in smart mode) with three-digit sizes. Bytes of
// the face that would change the path ("/", "\\" outside double-byte characters, control bytes)
// become "_", so a face name cannot lead the file out of its folder.
std::string font_cache_file_name(std::string_view face, int32_t cache_width, int32_t cache_height, bool smart);

// The cache index of a one- or two-byte Shift-JIS character.
inline uint16_t glyph_index(std::string_view character) {
    if (character.size() >= 2)
        return static_cast<uint16_t>(static_cast<uint8_t>(character[1]) * 256 + static_cast<uint8_t>(character[0]));
    return character.empty() ? 0 : static_cast<uint8_t>(character[0]);
}

class GlyphCache {
public:
    GlyphCache();

    // Starts empty for a face and size: widths and offsets cleared, capacity one step, used 4.
    void start_empty(std::string_view face, int32_t cache_width, int32_t cache_height);
    // Takes the cache from a file's bytes. The file is outside data: one that is short or long,
    // names another face or size, or whose offsets or widths point outside its glyph data is
    // refused (false) and the cache is left as it was.
    bool load(std::string_view file, std::string_view face, int32_t cache_width, int32_t cache_height);
    // The file's bytes: the header and `used` bytes of glyph data.
    std::string serialize() const;
    // Frees the glyph data and clears the face.
    void clear();

    bool active() const { return !face_.empty(); }
    const std::string& face() const { return face_; }
    int32_t cache_width() const { return cache_width_; }
    int32_t cache_height() const { return cache_height_; }
    int32_t rows() const { return cache_height_ / 4; } // bytes across a glyph's bitmap
    uint32_t capacity() const { return capacity_; }
    uint32_t used() const { return used_; }
    bool modified = false;

    // The width of a cached character, 0 when it is not cached.
    uint8_t width(uint16_t index) const { return widths_[index]; }
    // Its bitmap (width x rows bytes), or null.
    const uint8_t* bitmap(uint16_t index) const {
        return widths_[index] && offsets_[index] ? data_.data() + offsets_[index] : nullptr;
    }
    // Stores a bitmap of width x rows bytes (width 1..255), growing the glyph data when the glyph
    // would come within 16 bytes of the capacity. False when the memory cannot be had.
    bool store(uint16_t index, uint8_t width, const uint8_t* bitmap);

private:
    std::string face_;
    int32_t cache_width_ = 0, cache_height_ = 0;
    std::unique_ptr<std::array<uint8_t, 65536>> widths_storage_;
    std::unique_ptr<std::array<int32_t, 65536>> offsets_storage_;
    std::array<uint8_t, 65536>& widths_;
    std::array<int32_t, 65536>& offsets_;
    uint32_t capacity_ = 0, used_ = 0;
    uint32_t slot_ = 0;
    std::vector<uint8_t> data_; // capacity + 32 bytes
};

} // namespace tavrin
