// Font cache files (.fcd) from untrusted bytes: the reader takes the face and sizes from the
// file itself so that the fuzzer reaches the glyph tables. A file it accepts must have every
// glyph inside its data, and must be written back as it was read (but for the capacity and
// whatever followed the face's NUL).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/glyph/glyph_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    std::string face;
    int32_t width = 32, height = 16;
    if (size >= tavrin::kFontCacheHeaderBytes) {
        face = std::string(file.substr(0, tavrin::kFontCacheFaceBytes - 1).substr(0, file.find('\0')));
        std::memcpy(&width, data + 260, 4);
        std::memcpy(&height, data + 264, 4);
    }
    tavrin::GlyphCache cache;
    if (!cache.load(file, face, width, height)) {
        if (cache.active()) std::abort();
        return 0;
    }
    unsigned sum = 0;
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint8_t* glyph = cache.bitmap(static_cast<uint16_t>(i));
        if (!glyph) continue;
        for (size_t k = 0; k < size_t(cache.width(static_cast<uint16_t>(i))) * size_t(cache.rows()); ++k) sum += glyph[k];
    }
    std::string again = cache.serialize();
    if (again.size() != size) std::abort();
    const size_t capacity_at = 260 + 8 + 65536 * 5;
    std::memset(again.data() + capacity_at, 0, 4);
    std::string original(file);
    std::memset(original.data() + capacity_at, 0, 4);
    // Bytes after the face's NUL carry nothing and are written as zeros.
    size_t face_end = original.find('\0');
    std::memset(original.data() + face_end, 0, tavrin::kFontCacheFaceBytes - face_end);
    if (again != original) std::abort();
    return static_cast<int>(sum & 0);
}
