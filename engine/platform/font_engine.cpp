/*
 * Implements the font engine with fontconfig and FreeType. FreeTypeEngine matches a Shift-JIS face
 * name to a font file through fontconfig, caches the match per name and opens a FreeTypeFont on
 * that file. Each font sizes its face from the request, measures advances and draws one-bit glyphs
 * for Shift-JIS codes. For vertical text it turns double-byte glyphs a quarter turn and swaps in
 * vertical forms. All fonts of an engine share its CodePoints table, which converts each Shift-JIS
 * code to Unicode on first use.
 */
#include "platform/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/gsub_vertical.h"
#include "platform/text_encoding.h"

namespace tavrin {

namespace {

// Marks a text or code with no usable character; it differs from CodePoints' kUnknown, so
// converted misses are memoized too.
constexpr uint32_t kNoCodePoint = 0xFFFFFFFFu;

// The first code point of a UTF-8 text, or kNoCodePoint.
uint32_t first_code_point(std::string_view s) {
    // The lead byte gives the count of continuation bytes and a mask for its own bits: E3 81 82
    // gives n = 2 and 0x03 << 12 | 0x01 << 6 | 0x02 = U+3042.
    if (s.empty()) return kNoCodePoint;
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t c = b(0);
    if (c < 0x80) return c;
    size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A stray continuation byte or a truncated sequence has no code point.
    if (n == 0 || s.size() < n + 1) return kNoCodePoint;
    uint32_t cp = c & (0x3F >> n);
    for (size_t i = 1; i <= n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
    return cp;
}

// Full-width ASCII forms (Ａ, ｂ, ０, the ideographic space) as plain ASCII, so that
// "ＭＳ ゴシック" is also tried as "MS ゴシック".
std::string fold_full_width(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = first_code_point(utf8.substr(i));
        uint8_t lead = static_cast<uint8_t>(utf8[i]);
        size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // U+FF01 to U+FF5E map one to one onto 0x21 to 0x7E; full-width Ａ (U+FF21) becomes 'A'
        // (0x41).
        if (cp >= 0xFF01 && cp <= 0xFF5E) {
            out += static_cast<char>(cp - 0xFF01 + 0x21);
        } else if (cp == 0x3000) {
            out += ' ';
        } else {
            out.append(utf8.substr(i, len));
        }
        i += len;
    }
    return out;
}

// ASCII-only case folding via tolower, enough for matching "mincho" in Latin spellings; an empty
// word always matches.
bool contains_ignoring_case(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                      std::tolower(static_cast<unsigned char>(word[k])))
            ++k;
        if (k == word.size()) return true;
    }
    return false;
}

// The Unicode vertical presentation forms, for faces without a "vert" feature.
uint32_t presentation_form(uint32_t cp) {
    switch (cp) {
    case 0x3001: return 0xFE11; // 、
    case 0x3002: return 0xFE12; // 。
    case 0xFF0C: return 0xFE10; // ，
    case 0xFF1A: return 0xFE13; // ：
    case 0xFF1B: return 0xFE14; // ；
    case 0xFF01: return 0xFE15; // ！
    case 0xFF1F: return 0xFE16; // ？
    case 0x2026: return 0xFE19; // …
    case 0x2025: return 0xFE30; // ‥
    case 0x2014: return 0xFE31; // —
    case 0xFF08: return 0xFE35; // （
    case 0xFF09: return 0xFE36; // ）
    case 0xFF5B: return 0xFE37; // ｛
    case 0xFF5D: return 0xFE38; // ｝
    case 0x3014: return 0xFE39; // 〔
    case 0x3015: return 0xFE3A; // 〕
    case 0x3010: return 0xFE3B; // 【
    case 0x3011: return 0xFE3C; // 】
    case 0x300A: return 0xFE3D; // 《
    case 0x300B: return 0xFE3E; // 》
    case 0x3008: return 0xFE3F; // 〈
    case 0x3009: return 0xFE40; // 〉
    case 0x300C: return 0xFE41; // 「
    case 0x300D: return 0xFE42; // 」
    case 0x300E: return 0xFE43; // 『
    case 0x300F: return 0xFE44; // 』
    case 0xFF3B: return 0xFE47; // ［
    case 0xFF3D: return 0xFE48; // ］
    default: return 0;
    }
}

// Shift-JIS code -> Unicode code point, converted on first use (one-byte codes are their byte,
// two-byte ones lead * 256 + trail).
class CodePoints {
public:
    // One slot per 16-bit code, filled lazily, so each code is converted through the CP932
    // converter at most once.
    CodePoints() : table_(65536, kUnknown) {}
    uint32_t get(uint16_t code) {
        uint32_t& cp = table_[code];
        if (cp == kUnknown) cp = convert(code);
        return cp;
    }

private:
    static constexpr uint32_t kUnknown = 0xFFFFFFFEu;
    static uint32_t convert(uint16_t code) {
        if (code == 0) return kNoCodePoint;
        std::string bytes;
        if (code < 0x100) {
            bytes = std::string(1, static_cast<char>(code));
        } else {
            bytes = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        }
        uint8_t lead = static_cast<uint8_t>(bytes[0]);
        bool double_byte_lead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        // A one-byte code must not be a lead byte and a two-byte code must start with one: 0x82A0
        // converts, while 0x0082 and 0x4142 give no code point.
        if ((code < 0x100) == double_byte_lead) return kNoCodePoint;
        auto utf8 = cp932_to_utf8(bytes);
        return utf8 ? first_code_point(*utf8) : kNoCodePoint;
    }
    std::vector<uint32_t> table_;
};

struct FaceFile {
    std::string path;
    int index = 0;
    std::string family;
};

class FreeTypeFont final : public Font {
public:
    FreeTypeFont(FT_Face face, const FontRequest& request, std::string family,
                 CodePoints& code_points)
        : face_(face), vertical_(request.vertical), family_(std::move(family)), code_points_(code_points),
          extents_(65536, -1) {
        // The OS/2 win ascent and descent define the cell when present and nonzero; otherwise the
        // face's ascender and descender do.
        int32_t win_ascent = face->ascender, win_descent = -face->descender;
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            win_ascent = os2->usWinAscent;
            win_descent = os2->usWinDescent;
        }
        double units = face->units_per_EM > 0 ? face->units_per_EM : 1000.0;
        double cell_units = win_ascent + win_descent > 0 ? win_ascent + win_descent : units;
        double em = 0, cell = 0;
        // A height of zero or more is the cell height, a negative one the em size. With 1000 units
        // per em and win metrics 1100 + 300, height 16 gives an em of about 11.43, ascent 13 and
        // internal leading 5, while height -16 gives a cell of 22.
        if (request.height >= 0) {
            cell = request.height;
            em = cell * units / cell_units;
        } else {
            em = -static_cast<double>(request.height);
            cell = std::round(em * cell_units / units);
        }
        metrics_.height = static_cast<int32_t>(cell);
        metrics_.ascent = static_cast<int32_t>(std::lround(cell * win_ascent / cell_units));
        metrics_.internal_leading = metrics_.height - static_cast<int32_t>(std::lround(em));
        // The horizontal em is twice request.width pixels in 26.6 fixed point. Both sizes are at
        // least one pixel, and at 72 dpi points equal pixels.
        FT_F26Dot6 em_x = static_cast<FT_F26Dot6>(request.width) * 2 * 64;
        FT_F26Dot6 em_y = static_cast<FT_F26Dot6>(std::lround(em * 64));
        FT_Set_Char_Size(face_, std::max<FT_F26Dot6>(em_x, 64), std::max<FT_F26Dot6>(em_y, 64), 72, 72);
        if (vertical_) {
            FT_ULong length = 0;
            // The first call only asks for the GSUB table's length; tables of 64 MiB or more are
            // skipped.
            if (FT_Load_Sfnt_Table(face_, TTAG_GSUB, 0, nullptr, &length) == 0 && length > 0 && length < (64u << 20)) {
                std::string gsub(length, '\0');
                if (FT_Load_Sfnt_Table(face_, TTAG_GSUB, 0, reinterpret_cast<FT_Byte*>(gsub.data()), &length) == 0)
                    vertical_forms_ = read_vertical_substitutions(gsub);
            }
        }
    }
    ~FreeTypeFont() override { FT_Done_Face(face_); }

    const FontMetrics& metrics() const override { return metrics_; }
    const std::string& family() const override { return family_; }

    // extents_ holds -1 for codes not yet measured and 0 for codes without a glyph, so failures
    // are memoized too.
    int32_t extent(uint16_t sjis) override {
        int32_t& memo = extents_[sjis];
        if (memo >= 0) return memo;
        memo = 0;
        uint32_t cp = code_points_.get(sjis);
        if (cp == kNoCodePoint) return memo;
        // draw may have left the quarter-turn transform set, and advances are measured unrotated.
        FT_Set_Transform(face_, nullptr, nullptr);
        if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, cp), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0)
            memo = static_cast<int32_t>((face_->glyph->advance.x + 32) >> 6);
        return memo;
    }

    // buffer holds one byte per pixel; inked pixels are set to 0 and all others left alone,
    // clipped to width by height, with the glyph's advance centred on center_x.
    void draw(uint16_t sjis, uint8_t* buffer, int32_t stride, int32_t width, int32_t height, int32_t center_x,
              int32_t top) override {
        uint32_t cp = code_points_.get(sjis);
        if (cp == kNoCodePoint) return;
        int32_t advance = extent(sjis);
        int32_t cell_left = center_x - advance / 2;
        FT_UInt glyph = FT_Get_Char_Index(face_, cp);
        int32_t origin_x = cell_left, origin_y = top + metrics_.ascent;
        // Only double-byte codes turn in vertical fonts; one-byte codes are drawn as in horizontal
        // text.
        bool upright = vertical_ && sjis >= 0x100;
        if (upright) {
            glyph = vertical_glyph(cp, glyph);
            // A quarter turn counter-clockwise: the glyph's ascent side comes first along the
            // line, and its advance lies across it, centred in the cell.
            FT_Matrix turn{0, -0x10000, 0x10000, 0};
            FT_Set_Transform(face_, &turn, nullptr);
            // With a cell of height 16, ascent 13 and advance 16, the pen starts 13 pixels right
            // of cell_left and 16 below top.
            origin_x = cell_left + metrics_.ascent;
            origin_y = top + (metrics_.height + advance) / 2;
        } else {
            FT_Set_Transform(face_, nullptr, nullptr);
        }
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return;
        if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) != 0) return;
        const FT_Bitmap& bm = face_->glyph->bitmap;
        // Only one-bit bitmaps are copied; any other result draws nothing.
        if (bm.pixel_mode != FT_PIXEL_MODE_MONO || !bm.buffer) return;
        int32_t x0 = origin_x + face_->glyph->bitmap_left;
        int32_t y0 = origin_y - face_->glyph->bitmap_top;
        // A negative pitch means the rows are stored bottom-up, so row by is read from the other
        // end.
        int32_t pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
        for (int32_t by = 0; by < static_cast<int32_t>(bm.rows); ++by) {
            int32_t y = y0 + by;
            if (y < 0 || y >= height) continue;
            const uint8_t* src = bm.pitch >= 0 ? bm.buffer + static_cast<size_t>(by) * pitch
                                               : bm.buffer + static_cast<size_t>(bm.rows - 1 - by) * pitch;
            uint8_t* dst = buffer + static_cast<size_t>(y) * stride;
            for (int32_t bx = 0; bx < static_cast<int32_t>(bm.width); ++bx) {
                int32_t x = x0 + bx;
                if (x < 0 || x >= width) continue;
                // Bit 7 of each byte is the leftmost of its eight pixels.
                if (src[bx >> 3] & (0x80 >> (bx & 7))) dst[x] = 0;
            }
        }
    }

private:
    // Preference order: the face's own GSUB vertical substitution if it names an existing glyph,
    // then a Unicode presentation form the face has, then the unchanged glyph.
    FT_UInt vertical_glyph(uint32_t cp, FT_UInt glyph) {
        if (auto it = vertical_forms_.find(glyph); it != vertical_forms_.end() && it->second < face_->num_glyphs)
            return it->second;
        if (uint32_t form = presentation_form(cp)) {
            if (FT_UInt g = FT_Get_Char_Index(face_, form)) return g;
        }
        return glyph;
    }

    FT_Face face_;
    bool vertical_;
    std::string family_;
    // A reference into the engine, so each font relies on its engine outliving it.
    CodePoints& code_points_;
    std::vector<int32_t> extents_;
    // Glyph-to-glyph vertical substitutions read from the GSUB table; empty for horizontal fonts.
    std::unordered_map<uint32_t, uint32_t> vertical_forms_;
    FontMetrics metrics_;
};

class FreeTypeEngine final : public FontEngine {
public:
    FreeTypeEngine(FT_Library library, FcConfig* config)
        : library_(library), config_(config) {}
    ~FreeTypeEngine() override {
        FcConfigDestroy(config_);
        FT_Done_FreeType(library_);
        // Temporary font files are removed only after fontconfig and FreeType have been shut down.
        for (const std::string& path : temporary_files_) unlink(path.c_str());
    }

    bool register_file(const std::string& disk_path) override {
        if (!FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(disk_path.c_str()))) return false;
        // Earlier matches may now resolve to the new file, so the cache is dropped.
        matches_.clear();
        return true;
    }

    bool register_bytes(std::string_view bytes) override {
        const char* tmp = std::getenv("TMPDIR");
        // mkstemp replaces the XXXXXX with a unique suffix and creates the file.
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-font-XXXXXX";
        int fd = mkstemp(path.data());
        if (fd < 0) return false;
        // The path is recorded before writing, so the destructor removes it even when writing or
        // registering fails.
        temporary_files_.push_back(path);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        return done == bytes.size() && register_file(path);
    }

    std::unique_ptr<Font> open(const FontRequest& request) override {
        const FaceFile* file = match(request.face);
        if (!file) return nullptr;
        FT_Face face = nullptr;
        // Each open loads its own FT_Face, which the new font owns and frees.
        if (FT_New_Face(library_, file->path.c_str(), file->index, &face) != 0) return nullptr;
        return std::make_unique<FreeTypeFont>(face, request, file->family, code_points_);
    }

private:
    const FaceFile* match(const std::string& sjis_face) {
        // Cached by the original Shift-JIS name; failed matches are not cached and are tried again
        // on the next open.
        if (auto it = matches_.find(sjis_face); it != matches_.end()) return &it->second;
        std::string utf8 = cp932_to_utf8_lossy(sjis_face);
        std::string folded = fold_full_width(utf8);
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
        // Families are added in order of preference: the name as given, its folded form, then a
        // generic family.
        if (folded != utf8) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(folded.c_str()));
        // The Windows Japanese names: Mincho faces are serif, Gothic (and anything else) sans-serif.
        bool mincho = utf8.find("明朝") != std::string::npos || contains_ignoring_case(folded, "mincho");
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(mincho ? "serif" : "sans-serif"));
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        // Applies the configuration's and the default substitutions to the pattern before
        // FcFontMatch.
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config_, pattern, &result);
        FcPatternDestroy(pattern);
        if (!found) return nullptr;
        FaceFile file;
        FcChar8* path = nullptr;
        FcChar8* family = nullptr;
        int index = 0;
        if (FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch) file.path = reinterpret_cast<char*>(path);
        if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch)
            file.family = reinterpret_cast<char*>(family);
        if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) file.index = index;
        FcPatternDestroy(found);
        // A match without a file path cannot be loaded, so it counts as no match.
        if (file.path.empty()) return nullptr;
        // Map nodes stay put when the map grows, so the returned pointer stays valid until
        // register_file clears the cache.
        return &matches_.emplace(sjis_face, std::move(file)).first->second;
    }

    FT_Library library_;
    FcConfig* config_;
    CodePoints code_points_;
    std::unordered_map<std::string, FaceFile> matches_;
    std::vector<std::string> temporary_files_;
};

} // namespace

std::unique_ptr<FontEngine> FontEngine::create() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        // The library is released here because no engine exists yet to own it.
        FT_Done_FreeType(library);
        return nullptr;
    }
    return std::make_unique<FreeTypeEngine>(library, config);
}

} // namespace tavrin
