// The picture loader: turns a script's picture name into a file, decodes PNG, BMP, JPEG, RCT and
// RC8 files into pages, keeps decoded pictures in the picture cache and answers size queries from
// file headers.
//
// Names: scripts give base names ("bg01"); any folder and extension are dropped and ".png",
// ".bmp", ".jpg", ".rct", ".rc8" are tried in that order. A base name ending in "_" is an alpha
// companion: when no such file exists, "X_.png" stands for the transparency of X.png and "X_.bmp"
// for that of a 32-bit X.bmp.
//
// Memos: the last resolved name, the last PNG and BMP decoded (colour and transparency pages), the
// last JPEG and RCT/RC8 headers read, so that a size query followed by a load, or a picture
// followed by its companion, reads the file once.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_cache.h"
#include "graphics/rct_codec.h"

namespace tavrin {

class Diag;
class Resources;

class PictureLoader {
public:
    PictureLoader(Diag& diag, Resources& resources, PageList& pages);
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    // --- Names ---------------------------------------------------------------------------------
    // The file a picture name stands for, or nullopt.
    std::optional<std::string> resolve(std::string_view name);
    // The name without folder and extension.
    static std::string base_name(std::string_view name);
    // True when the base name ends in a single-byte "_" (an alpha companion's name).
    static bool is_companion_name(std::string_view name);

    // --- Loading -------------------------------------------------------------------------------
    // A new unprotected page the caller owns: 32-bit for colour pictures, 8-bit for RC8, 8-bit BMP
    // and companions. A file that cannot be read is reported and gives a 1 x 1 page (8-bit for RC8
    // and companions), a JPEG that cannot be decoded a blank 10 x 10 page.
    PageId load_new(std::string_view file);
    // For temporary use: on a cache hit the cache's own protected page; otherwise the freshly
    // decoded page. Release it afterwards without force (cached pages stay).
    PageId obtain(std::string_view file);
    // Width and height from the file's header (or the cached page); false when unreadable.
    bool picture_size(std::string_view file, int32_t& width, int32_t& height);
    // For PNG, BMP and JPEG: whether the picture loads as a colour (not 8-bit) page; for the
    // engine's formats whether it is RCT.
    bool is_full_colour(std::string_view file);

    // --- Cache and key -------------------------------------------------------------------------
    PictureCache& cache() { return cache_; }
    uint32_t load_count() const { return load_count_; }
    uint32_t hit_count() const { return hit_count_; }
    void set_key(std::string_view key) { build_rct_key_table(key, key_table_); }
    const RctKeyTable& key_table() const { return key_table_; }

private:
    struct DecoderMemo {
        std::string name; // file name as asked for
        PageId colour = kNoPage;
        PageId transparency = kNoPage;
        bool valid = false;
    };
    struct HeaderMemo {
        std::string name;
        int32_t width = 0;
        int32_t height = 0;
    };
    enum class Kind { Png, Bmp, Jpeg, Rct, Rc8 };

    PageId load(std::string_view file, bool temporary);
    PageId decode(std::string_view file, bool& cacheable);
    static Kind kind_of(std::string_view file);

    // Whole-file reads through the mount list (with the retrying open); nullopt when the file
    // cannot be read in full, after the report. The bytes live in a buffer that the loader
    // keeps for the next file (pictures come one after another, and fresh memory costs page
    // faults); give it back with recycle() when done.
    std::optional<std::vector<uint8_t>> read_file(std::string_view file);
    void recycle(std::optional<std::vector<uint8_t>>& bytes);
    std::optional<std::vector<uint8_t>> read_head(std::string_view file, size_t bytes);

    // "X_.png" / "X_.bmp" that does not exist as a file: the picture whose transparency it is.
    std::optional<std::string> companion_source(std::string_view file);
    bool memo_has_transparency(Kind kind, const std::string& file);
    // The memo of `file`, decoded now unless it is already there (with its colour page when
    // `need_colour`: a colour page handed to a caller leaves the memo).
    DecoderMemo* decode_memo(Kind kind, const std::string& file, bool need_colour = false);
    void drop_memo(DecoderMemo& memo);

    PageId decode_png_or_bmp(Kind kind, std::string_view file, bool& cacheable);
    PageId decode_jpeg(std::string_view file, bool& cacheable);
    PageId decode_engine(std::string_view file, bool rc8, bool& cacheable);
    void apply_difference(Page& page, const std::string& base);
    PageId failure_page(std::string_view file);

    Diag& diag_;
    Resources& resources_;
    PageList& pages_;
    PictureCache cache_;
    RctKeyTable key_table_{};
    uint32_t load_count_ = 0;
    uint32_t hit_count_ = 0;
    int difference_depth_ = 0;

    std::string resolve_memo_base_;
    std::string resolve_memo_file_;
    DecoderMemo png_memo_;
    DecoderMemo bmp_memo_;
    HeaderMemo jpeg_header_memo_{"NonCached"};
    HeaderMemo rct_header_memo_;
    std::vector<uint8_t> spare_buffer_;
};

} // namespace tavrin
