/*
 * Keeps one face's rasterised glyphs in a growable byte buffer, indexed by two 65536-entry tables
 * of widths and offsets, and converts that state to and from the .fcd layout. start_empty or load
 * sets up a face. store appends bitmaps and sets modified. serialize writes the header followed by
 * the used glyph data. clear releases everything, after which active() is false. load checks the
 * whole file before it changes any member.
 */
#include "text/glyph/glyph_cache.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace tavrin {

namespace {

// Header offsets: the widths start at 268, the offsets at 65804, and the capacity, used and slot
// words at 327948, 327952 and 327956.
constexpr size_t kWidthsAt = kFontCacheFaceBytes + 8;
constexpr size_t kOffsetsAt = kWidthsAt + 65536;
constexpr size_t kCapacityAt = kOffsetsAt + 65536 * 4;

uint32_t read_u32(std::string_view bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void write_u32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool is_lead_byte(uint8_t b) {
    // These are Shift-JIS lead-byte ranges; such a byte and the one after it form a single
    // character.
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

} // namespace

std::string font_cache_file_name(std::string_view face, int32_t cache_width, int32_t cache_height, bool smart) {
    std::string safe;
    for (size_t i = 0; i < face.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(face[i]);
        // The trail byte is copied as it is, even when it is '\\' (0x5C), which Shift-JIS allows
        // as a trail byte.
        if (is_lead_byte(b) && i + 1 < face.size()) {
            safe += face.substr(i, 2);
            ++i;
        } else if (b == '/' || b == '\\' || b < 0x20 || b == 0x7F) {
            safe += '_';
        } else {
            safe += static_cast<char>(b);
        }
    }
    // A face of exactly "." or ".." is replaced by the same number of underscores. Example: face
    // X, width 48, height 96, not smart gives "fc_X_048x096.fcd". Sizes above 999 print with more
    // digits.
    if (safe == "." || safe == "..") safe = std::string(safe.size(), '_');
    char sizes[32];
    std::snprintf(sizes, sizeof sizes, "_%03dx%03d.fcd", cache_width, cache_height);
    return (smart ? "fca_" : "fc_") + safe + sizes;
}

// The two tables take 327680 bytes, so they live on the heap. The reference members are bound
// after the pointers because they are declared after them.
GlyphCache::GlyphCache()
    : widths_storage_(std::make_unique<std::array<uint8_t, 65536>>()),
      offsets_storage_(std::make_unique<std::array<int32_t, 65536>>()), widths_(*widths_storage_),
      offsets_(*offsets_storage_) {}

void GlyphCache::start_empty(std::string_view face, int32_t cache_width, int32_t cache_height) {
    // The face is cut to 259 bytes, so the 260-byte face field keeps its terminating NUL.
    face_.assign(face.substr(0, kFontCacheFaceBytes - 1));
    cache_width_ = cache_width;
    cache_height_ = cache_height;
    widths_.fill(0);
    offsets_.fill(0);
    capacity_ = kFontCacheStep;
    // Offset 0 means "not cached", so glyph data starts at 4 and no stored glyph ever gets offset
    // 0.
    used_ = 4;
    slot_ = 0;
    // The 32 bytes past capacity match the file's rule that capacity is the allocation minus 32.
    data_.assign(capacity_ + 32, 0);
    modified = false;
}

bool GlyphCache::load(std::string_view file, std::string_view face, int32_t cache_width, int32_t cache_height) {
    if (file.size() < kFontCacheHeaderBytes) return false;
    std::string_view stored_face = file.substr(0, kFontCacheFaceBytes);
    size_t nul = stored_face.find('\0');
    if (nul == std::string_view::npos || stored_face.substr(0, nul) != face.substr(0, kFontCacheFaceBytes - 1))
        return false;
    // Both sizes must match the caller's. A height below 4 is refused because it would give zero
    // rows.
    if (static_cast<int32_t>(read_u32(file, kFontCacheFaceBytes)) != cache_width ||
        static_cast<int32_t>(read_u32(file, kFontCacheFaceBytes + 4)) != cache_height || cache_height < 4)
        return false;
    uint32_t used = read_u32(file, kCapacityAt + 4);
    // The glyph data must be exactly `used` bytes long. Used plus one step plus 32 must also fit
    // in 32 bits, for the allocation below.
    if (used < 4 || file.size() - kFontCacheHeaderBytes != used || used > UINT32_MAX - kFontCacheStep - 32)
        return false;
    // Every cached glyph must lie inside the glyph data; width and offset are set together.
    const uint64_t rows = static_cast<uint64_t>(cache_height / 4);
    for (size_t i = 0; i < 65536; ++i) {
        uint8_t w = static_cast<uint8_t>(file[kWidthsAt + i]);
        uint32_t offset = read_u32(file, kOffsetsAt + 4 * i);
        if (w == 0 && offset == 0) continue;
        // Checking offset <= used first keeps the subtraction from wrapping. For example, width 12
        // with 24 rows needs 288 bytes, so offset 4 passes only when used >= 292.
        if (w == 0 || offset < 4 || offset > used || uint64_t(w) * rows > used - offset) return false;
    }
    std::vector<uint8_t> data;
    // The buffer is allocated before any member is assigned, so a failed allocation leaves the
    // cache untouched.
    try {
        data.assign(size_t(used) + kFontCacheStep + 32, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(data.data(), file.data() + kFontCacheHeaderBytes, used);
    face_.assign(stored_face.substr(0, nul));
    cache_width_ = cache_width;
    cache_height_ = cache_height;
    std::memcpy(widths_.data(), file.data() + kWidthsAt, 65536);
    for (size_t i = 0; i < 65536; ++i) offsets_[i] = static_cast<int32_t>(read_u32(file, kOffsetsAt + 4 * i));
    used_ = used;
    // Capacity is recomputed as one step beyond used; the capacity word in the file is not read.
    capacity_ = used + kFontCacheStep;
    slot_ = read_u32(file, kCapacityAt + 8);
    data_ = std::move(data);
    modified = false;
    return true;
}

std::string GlyphCache::serialize() const {
    // The header is zero-filled, so the face field is NUL-padded.
    std::string out(kFontCacheHeaderBytes + used_, '\0');
    std::memcpy(out.data(), face_.data(), std::min(face_.size(), kFontCacheFaceBytes - 1));
    write_u32(out, kFontCacheFaceBytes, static_cast<uint32_t>(cache_width_));
    write_u32(out, kFontCacheFaceBytes + 4, static_cast<uint32_t>(cache_height_));
    std::memcpy(out.data() + kWidthsAt, widths_.data(), 65536);
    for (size_t i = 0; i < 65536; ++i) write_u32(out, kOffsetsAt + 4 * i, static_cast<uint32_t>(offsets_[i]));
    write_u32(out, kCapacityAt, capacity_);
    write_u32(out, kCapacityAt + 4, used_);
    write_u32(out, kCapacityAt + 8, slot_);
    if (used_ > 0) std::memcpy(out.data() + kFontCacheHeaderBytes, data_.data(), used_);
    return out;
}

void GlyphCache::clear() {
    face_.clear();
    cache_width_ = cache_height_ = 0;
    widths_.fill(0);
    offsets_.fill(0);
    capacity_ = used_ = slot_ = 0;
    // Swapping with an empty vector frees the memory rather than only emptying it.
    std::vector<uint8_t>().swap(data_);
    modified = false;
}

bool GlyphCache::store(uint16_t index, uint8_t width, const uint8_t* bitmap) {
    // The call is refused when no face is set (after clear or before any start), when width is 0,
    // or when there are no rows.
    if (!active() || width == 0 || rows() < 1) return false;
    uint64_t size = uint64_t(width) * static_cast<uint64_t>(rows());
    uint64_t capacity = capacity_;
    while (used_ + size + 16 > capacity) capacity += kFontCacheStep;
    // Capacity is kept within 32 bits, so capacity_ and the int32 offsets can hold it.
    if (capacity > UINT32_MAX - 32) return false;
    if (capacity != capacity_) {
        try {
            data_.resize(static_cast<size_t>(capacity) + 32, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        capacity_ = static_cast<uint32_t>(capacity);
    }
    std::memcpy(data_.data() + used_, bitmap, static_cast<size_t>(size));
    widths_[index] = width;
    // Storing an index again appends a new copy and repoints the tables; the old bytes stay in the
    // data.
    offsets_[index] = static_cast<int32_t>(used_);
    used_ += static_cast<uint32_t>(size);
    modified = true;
    return true;
}

} // namespace tavrin
