/*
 * Turns picture names into files and files into pages. resolve tries each extension in turn and
 * accepts a missing "X_.png" or "X_.bmp" when the decoded X carries transparency; load checks the
 * cache by base name, otherwise decode dispatches on the extension and cacheable results are
 * copied into the cache. PNG and BMP go through a per-format memo holding the last file's colour
 * and transparency pages, so a picture and then its companion decode once: the colour page leaves
 * the memo for the caller while the transparency stays. Whole-file reads share one spare buffer
 * handed back through recycle.
 */
#include "graphics/picture_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/sjis.h"
#include "diag/diag.h"
#include "graphics/bmp_codec.h"
#include "graphics/engine_picture.h"
#include "graphics/jpeg_reader.h"
#include "graphics/png_reader.h"
#include "resource/resources.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// Tried in this order by resolve, so when several files share a base name the PNG wins.
constexpr std::string_view kExtensions[] = {".png", ".bmp", ".jpg", ".rct", ".rc8"};
// Bound on nested difference bases in apply_difference; each level is one obtain call.
constexpr int kMaxDifferenceDepth = 8;

// True when the name's last character is a single-byte "_" (not the trail byte of a double-byte
// character).
bool ends_in_underscore(std::string_view name) {
    // Walks character by character so that `last` is the start of the final character; a final
    // double-byte character whose trail byte is "_" spans two bytes and fails the length test, and
    // an empty name leaves `last` at npos.
    size_t pos = 0, last = std::string_view::npos;
    while (pos < name.size()) {
        last = pos;
        pos += sjis::char_length(name, pos);
    }
    return last != std::string_view::npos && pos - last == 1 && name[last] == '_';
}

bool same_name(std::string_view a, std::string_view b) {
    return sjis::folded(a) == sjis::folded(b);
}

// Pixels of a decoded picture go into a page the target callback makes.
struct TargetContext {
    PageList* pages;
    bool is_protected;
    Page* page = nullptr;
};

// Called by the PNG reader once the header is known; the page is always 32-bit with the context's
// protection, and an empty target signals that no page could be made.
PngTarget png_target(void* context, const PngHeader& header) {
    auto* ctx = static_cast<TargetContext*>(context);
    // Every row is written when decoding succeeds; a failed picture is thrown away.
    ctx->page = ctx->pages->create(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), 32,
                                   ctx->is_protected, false);
    if (!ctx->page) return {};
    return {ctx->page->pixels(), static_cast<size_t>(ctx->page->stride)};
}

// Same as png_target for the JPEG reader; decode_jpeg asks for an unprotected page since it goes
// straight to the caller.
JpegTarget jpeg_target(void* context, uint32_t width, uint32_t height) {
    auto* ctx = static_cast<TargetContext*>(context);
    ctx->page =
        ctx->pages->create(static_cast<int32_t>(width), static_cast<int32_t>(height), 32, ctx->is_protected, false);
    if (!ctx->page) return {};
    return {ctx->page->pixels(), static_cast<size_t>(ctx->page->stride)};
}

} // namespace

PictureLoader::PictureLoader(Diag& diag, Resources& resources, PageList& pages)
    : diag_(diag), resources_(resources), pages_(pages), cache_(pages) {}

// The memos' pages are protected and owned by the loader, so they are released here; cached pages
// go with cache_'s own destructor.
PictureLoader::~PictureLoader() {
    drop_memo(png_memo_);
    drop_memo(bmp_memo_);
}

// --- Names ---------------------------------------------------------------------------------------

std::string PictureLoader::base_name(std::string_view name) {
    // Only the last dot ends the base, so "sky.old.png" gives "sky.old"; a name with no dot is
    // kept whole.
    std::string_view file = sjis::file_name_part(name);
    size_t dot = sjis::rfind_char(file, '.');
    return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

bool PictureLoader::is_companion_name(std::string_view name) {
    return ends_in_underscore(base_name(name));
}

// Any other extension, including none, is treated as RC8.
PictureLoader::Kind PictureLoader::kind_of(std::string_view file) {
    std::string ext = sjis::ascii_lower(sjis::extension(sjis::file_name_part(file)));
    if (ext == ".png") return Kind::Png;
    if (ext == ".bmp") return Kind::Bmp;
    if (ext == ".jpg") return Kind::Jpeg;
    if (ext == ".rct") return Kind::Rct;
    return Kind::Rc8;
}

std::optional<std::string> PictureLoader::resolve(std::string_view name) {
    std::string base = base_name(name);
    // One-entry memo of the last successful resolve, matched by folded base name; a failed resolve
    // clears it, so misses are not memoised.
    if (!resolve_memo_base_.empty() && same_name(base, resolve_memo_base_)) return resolve_memo_file_;
    for (std::string_view ext : kExtensions) {
        std::string file = base + std::string(ext);
        bool found = resources_.exists(file);
        // Only PNG and BMP can stand in as companions: a missing "X_.png" counts as found when
        // X.png exists and has transparency, which decodes X.png into the memo now.
        if (!found && (ext == ".png" || ext == ".bmp")) {
            if (auto source = companion_source(file))
                found = memo_has_transparency(ext == ".png" ? Kind::Png : Kind::Bmp, *source);
        }
        if (found) {
            resolve_memo_base_ = base;
            resolve_memo_file_ = file;
            return file;
        }
    }
    resolve_memo_base_.clear();
    resolve_memo_file_.clear();
    return std::nullopt;
}

std::optional<std::string> PictureLoader::companion_source(std::string_view file) {
    std::string base = base_name(file);
    // A real file by the companion name wins and is loaded as itself. The "_" is a single byte, so
    // pop_back removes just it: a missing "bg01_.png" gives "bg01.png".
    if (!ends_in_underscore(base) || resources_.exists(file)) return std::nullopt;
    base.pop_back();
    return base + std::string(sjis::extension(sjis::file_name_part(file)));
}

bool PictureLoader::memo_has_transparency(Kind kind, const std::string& file) {
    // Checking existence first keeps a missing source from reaching decode_memo, which drops the
    // current memo before reading.
    if (!resources_.exists(file)) return false;
    const DecoderMemo* memo = decode_memo(kind, file);
    return memo && memo->transparency != kNoPage;
}

// --- Reading files -------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> PictureLoader::read_file(std::string_view file) {
    FilePtr f = resources_.ffopen(file);
    if (!f) return std::nullopt;
    // Takes over the spare buffer's allocation and leaves spare_buffer_ empty until recycle hands
    // a buffer back.
    std::vector<uint8_t> bytes = std::move(spare_buffer_);
    spare_buffer_ = {};
    bytes.resize(resources_.size(file));
    // An empty file gives an empty vector without reading; on a short read the buffer goes back to
    // spare_buffer_ so its allocation is kept.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        diag_.error_box(msg::kFfopenFailed, std::string(file).c_str());
        spare_buffer_ = std::move(bytes);
        return std::nullopt;
    }
    return bytes;
}

void PictureLoader::recycle(std::optional<std::vector<uint8_t>>& bytes) {
    // Only a larger allocation replaces the spare one, so the spare grows to the biggest file
    // seen; a smaller buffer is freed with the optional.
    if (bytes && bytes->capacity() > spare_buffer_.capacity()) spare_buffer_ = std::move(*bytes);
    bytes.reset();
}

std::optional<std::vector<uint8_t>> PictureLoader::read_head(std::string_view file, size_t bytes) {
    FilePtr f = resources_.ffopen(file);
    if (!f) return std::nullopt;
    // The head is trimmed to what fread returned, so it may be shorter than asked, or empty.
    std::vector<uint8_t> head(std::min<size_t>(bytes, resources_.size(file)));
    head.resize(std::fread(head.data(), 1, head.size(), f.get()));
    return head;
}

// --- Decoder memos (PNG and BMP) ------------------------------------------------------------------

void PictureLoader::drop_memo(DecoderMemo& memo) {
    // Memo pages are protected, hence the forced release; the memo is then reset to empty and
    // invalid.
    pages_.release(memo.colour, true);
    pages_.release(memo.transparency, true);
    memo = DecoderMemo{};
}

PictureLoader::DecoderMemo* PictureLoader::decode_memo(Kind kind, const std::string& file, bool need_colour) {
    DecoderMemo& memo = kind == Kind::Png ? png_memo_ : bmp_memo_;
    // Reused only when valid, of the same folded name and, if colour is needed, still holding its
    // colour page; otherwise it is dropped before reading, so a failed decode leaves the memo
    // empty.
    if (memo.valid && same_name(memo.name, file) && (!need_colour || memo.colour != kNoPage)) return &memo;
    drop_memo(memo);

    auto bytes = read_file(file);
    if (!bytes) return nullptr;
    // Hands the file buffer back to recycle on every return path below.
    struct Recycle {
        PictureLoader& loader;
        std::optional<std::vector<uint8_t>>& bytes;
        ~Recycle() { loader.recycle(bytes); }
    } recycle_on_return{*this, bytes};

    if (kind == Kind::Png) {
        TargetContext ctx{&pages_, true};
        PngHeader header;
        PngResult result = read_png(*bytes, kMaxPictureSide, header, png_target, &ctx);
        if (result == PngResult::NoTarget) diag_.out_of_memory("malloc");
        if (result != PngResult::Ok) {
            if (ctx.page) pages_.release(ctx.page->id, true);
            diag_.ask(msg::kPngError, msg::kPngError, BoxButtons::Ok, BoxIcon::Error);
            return nullptr;
        }
        memo.colour = ctx.page->id;
        // The PNG's fourth byte moves into an 8-bit transparency page as 255 minus it and is
        // zeroed in the colour page: a fourth byte of 255 gives 0, one of 0 gives 255.
        if (header.has_transparency) {
            Page* alpha = pages_.create_8bit(ctx.page->width, ctx.page->height, true);
            if (!alpha) diag_.out_of_memory("malloc");
            memo.transparency = alpha->id;
            for (int32_t y = 0; y < alpha->height; ++y) {
                uint8_t* c = ctx.page->row(y);
                uint8_t* a = alpha->row(y);
                for (int32_t x = 0; x < alpha->width; ++x) {
                    a[x] = static_cast<uint8_t>(255 - c[x * 4 + 3]);
                    c[x * 4 + 3] = 0;
                }
            }
        }
    } else {
        DecodedPicture decoded = decode_bmp(*bytes, pages_);
        switch (decoded.status) {
        case DecodeStatus::Ok: break;
        // A damaged BMP is reported but still used as decoded.
        case DecodeStatus::Damaged: diag_.error_box(msg::kPictureDamaged, file.c_str()); break;
        case DecodeStatus::OutOfMemory:
            pages_.release(decoded.colour, true);
            diag_.out_of_memory("malloc");
        case DecodeStatus::Unsupported:
        case DecodeStatus::Invalid:
            pages_.release(decoded.colour, true);
            pages_.release(decoded.transparency, true);
            diag_.error_box(decoded.status == DecodeStatus::Unsupported ? msg::kPictureUnsupported
                                                                          : msg::kPictureDamaged,
                            file.c_str());
            return nullptr;
        }
        memo.colour = decoded.colour;
        memo.transparency = decoded.transparency;
        // BMP pages are marked protected here so they stay with the memo; a transparency of
        // kNoPage finds no page and is skipped.
        for (PageId id : {memo.colour, memo.transparency})
            if (Page* p = pages_.find(id)) p->is_protected = true;
    }
    memo.name = file;
    memo.valid = true;
    return &memo;
}

// --- Loading -------------------------------------------------------------------------------------

PageId PictureLoader::load_new(std::string_view file) {
    return load(file, false);
}

PageId PictureLoader::obtain(std::string_view file) {
    return load(file, true);
}

PageId PictureLoader::load(std::string_view file, bool temporary) {
    // Counts every load; hit_count_ counts the cache hits among them.
    ++load_count_;
    std::string base = base_name(file);
    if (PageId cached = cache_.find(base)) {
        ++hit_count_;
        // obtain gets the cache's own protected page; load_new gets an unprotected copy.
        if (temporary) return cached;
        Page* copy = copy_page(pages_, *pages_.find(cached));
        if (!copy) diag_.out_of_memory("malloc");
        return copy->id;
    }
    bool cacheable = false;
    // decode sets cacheable only for decoded pictures: fallback pages and wrong-key pictures stay
    // out of the cache.
    PageId id = decode(file, cacheable);
    if (cacheable) {
        if (Page* page = pages_.find(id))
            cache_.insert(base, sjis::extension(sjis::file_name_part(file)), *page);
    }
    return id;
}

PageId PictureLoader::decode(std::string_view file, bool& cacheable) {
    cacheable = false;
    switch (kind_of(file)) {
    case Kind::Png: return decode_png_or_bmp(Kind::Png, file, cacheable);
    case Kind::Bmp: return decode_png_or_bmp(Kind::Bmp, file, cacheable);
    case Kind::Jpeg: return decode_jpeg(file, cacheable);
    case Kind::Rct: return decode_engine(file, false, cacheable);
    case Kind::Rc8: return decode_engine(file, true, cacheable);
    }
    return failure_page(file);
}

PageId PictureLoader::failure_page(std::string_view file) {
    // The fallback is 8-bit where the real picture would be: RC8 files and companion names.
    bool eight_bit = kind_of(file) == Kind::Rc8 || ends_in_underscore(base_name(file));
    Page* page = pages_.create(1, 1, eight_bit ? 8 : 32);
    if (!page) diag_.out_of_memory("malloc");
    return page->id;
}

PageId PictureLoader::decode_png_or_bmp(Kind kind, std::string_view file, bool& cacheable) {
    std::string source(file);
    bool transparency_only = false;
    // A missing companion reads its source's memo for transparency only, so the colour page is not
    // required.
    if (auto companion = companion_source(file)) {
        source = *companion;
        transparency_only = true;
    }
    DecoderMemo* memo = decode_memo(kind, source, !transparency_only);
    if (!memo) return failure_page(file);
    if (!transparency_only) {
        // The colour page goes to the caller as it is: the memo keeps the transparency, which is
        // what the companion that usually follows asks for.
        Page* colour = pages_.find(memo->colour);
        // Clearing memo->colour makes the next request with need_colour decode the file again,
        // while a companion request still reuses the transparency.
        memo->colour = kNoPage;
        colour->is_protected = false;
        cacheable = true;
        return colour->id;
    }
    const Page* page = pages_.find(memo->transparency);
    if (!page) {
        // A companion of a picture without transparency: nothing to give.
        diag_.error_box(msg::kPictureUnsupported, std::string(file).c_str());
        return failure_page(file);
    }
    // The companion gets its own unprotected copy; the memo's protected transparency page stays
    // for later requests.
    Page* copy = copy_page(pages_, *page);
    if (!copy) diag_.out_of_memory("malloc");
    cacheable = true;
    return copy->id;
}

PageId PictureLoader::decode_jpeg(std::string_view file, bool& cacheable) {
    auto bytes = read_file(file);
    if (!bytes) return failure_page(file);
    TargetContext ctx{&pages_, false};
    JpegResult result = read_jpeg(*bytes, kMaxPictureSide, jpeg_target, &ctx);
    recycle(bytes);
    if (result == JpegResult::NoTarget) diag_.out_of_memory("malloc");
    if (result != JpegResult::Ok) {
        if (ctx.page) pages_.release(ctx.page->id, true);
        diag_.error_box(msg::kPictureDamaged, std::string(file).c_str());
        // On a decode failure the caller still gets a blank 10 x 10 page, which is not cached.
        Page* blank = pages_.create(10, 10, 32);
        if (!blank) diag_.out_of_memory("malloc");
        return blank->id;
    }
    // The decoded size is memoised so a later picture_size for this file needs no read.
    jpeg_header_memo_ = {std::string(file), ctx.page->width, ctx.page->height};
    cacheable = true;
    return ctx.page->id;
}

PageId PictureLoader::decode_engine(std::string_view file, bool rc8, bool& cacheable) {
    auto bytes = read_file(file);
    if (!bytes) return failure_page(file);
    // The key table built by set_key is passed along so scrambled RCT data can be read.
    EnginePicture picture = decode_engine_picture(*bytes, rc8, key_table_, pages_);
    recycle(bytes);
    switch (picture.status) {
    case DecodeStatus::Ok: break;
    // A damaged picture is reported and still returned and cached.
    case DecodeStatus::Damaged: diag_.error_box(msg::kPictureDamaged, std::string(file).c_str()); break;
    case DecodeStatus::OutOfMemory: diag_.out_of_memory("malloc");
    case DecodeStatus::Unsupported:
    case DecodeStatus::Invalid:
        diag_.error_box(picture.status == DecodeStatus::Unsupported ? msg::kPictureUnsupported : msg::kPictureDamaged,
                        std::string(file).c_str());
        return failure_page(file);
    }
    // A wrong key gives a blank picture of the right size, without a report; it is not cached, so
    // the picture reads right once the key is set.
    if (picture.wrong_key) return picture.page;
    // A non-empty base_name makes this a difference picture whose marked pixels are filled from
    // that base.
    if (!picture.base_name.empty()) apply_difference(*pages_.find(picture.page), picture.base_name);
    cacheable = true;
    return picture.page;
}

void PictureLoader::apply_difference(Page& page, const std::string& base) {
    if (!resources_.exists(base)) {
        diag_.error_box(msg::kDiffBaseMissing, base.c_str());
        return;
    }
    // A base that names itself, directly or through others, would never end.
    if (difference_depth_ >= kMaxDifferenceDepth) {
        diag_.error_box(msg::kPictureDamaged, base.c_str());
        return;
    }
    ++difference_depth_;
    // obtain may return the cache's protected page, hence the release without force below; a base
    // that is itself a difference picture recurses through here, and depth 8 stops it.
    PageId base_id = obtain(base);
    --difference_depth_;
    const Page* from = pages_.find(base_id);
    // Only a 32-bit base is applied; any other base leaves the picture as decoded.
    if (from && !from->is_8bit && from->bits_per_pixel == 32) {
        // Only where the base reaches: a smaller base leaves the rest as decoded.
        int32_t w = std::min(page.width, from->width);
        int32_t h = std::min(page.height, from->height);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* d = page.row(y);
            const uint8_t* s = from->row(y);
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = d + x * 4;
                // A pixel whose first three bytes are 0, 0, 255 takes all four bytes of the base's
                // pixel at the same position; every other pixel is kept.
                if (p[0] == 0 && p[1] == 0 && p[2] == 255) std::memcpy(p, s + x * 4, 4);
            }
        }
    }
    pages_.release(base_id, false);
}

// --- Queries -------------------------------------------------------------------------------------

bool PictureLoader::picture_size(std::string_view file, int32_t& width, int32_t& height) {
    width = height = 0;
    // A cached picture answers from its page without touching the file.
    if (PageId cached = cache_.peek(base_name(file))) {
        const Page* page = pages_.find(cached);
        width = page->width;
        height = page->height;
        return true;
    }
    // Header values above INT32_MAX are held to it rather than turning negative.
    auto clamp32 = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); };
    Kind kind = kind_of(file);
    switch (kind) {
    case Kind::Png:
    case Kind::Bmp: {
        // A missing companion reads its source's header, since both have the same size.
        std::string source = companion_source(file).value_or(std::string(file));
        // 24 bytes hold the PNG signature and the IHDR width and height; 54 hold the BMP file
        // header and a 40-byte info header.
        auto head = read_head(source, kind == Kind::Png ? 24 : 54);
        if (!head) return false;
        if (kind == Kind::Png) {
            uint32_t w = 0, h = 0;
            if (!read_png_size(*head, w, h)) return false;
            width = clamp32(w);
            height = clamp32(h);
            return true;
        }
        BmpSize size;
        if (!read_bmp_size(*head, size)) return false;
        width = size.width;
        height = size.height;
        return true;
    }
    case Kind::Jpeg: {
        // The JPEG size needs the whole file, so the last JPEG size, from here or from
        // decode_jpeg, is reused.
        if (!same_name(jpeg_header_memo_.name, file)) {
            auto bytes = read_file(file);
            uint32_t w = 0, h = 0;
            bool ok = bytes && read_jpeg_size(*bytes, w, h);
            recycle(bytes);
            if (!ok) return false;
            jpeg_header_memo_ = {std::string(file), clamp32(w), clamp32(h)};
        }
        width = jpeg_header_memo_.width;
        height = jpeg_header_memo_.height;
        return true;
    }
    case Kind::Rct:
    case Kind::Rc8: {
        // The emptiness check keeps a cleared memo from answering; an unreadable or unparsable
        // header clears the memo and still reports success with 0 x 0.
        if (rct_header_memo_.name.empty() || !same_name(rct_header_memo_.name, file)) {
            auto head = read_head(file, kRctHeaderSize);
            auto header = head ? parse_rct_header(*head) : std::nullopt;
            if (!header) {
                rct_header_memo_ = HeaderMemo{};
                return true; // 0 x 0
            }
            rct_header_memo_ = {std::string(file), header->width, header->height};
        }
        width = rct_header_memo_.width;
        height = rct_header_memo_.height;
        return true;
    }
    }
    return false;
}

bool PictureLoader::is_full_colour(std::string_view file) {
    Kind kind = kind_of(file);
    // Engine formats answer from the extension; others are loaded through obtain to inspect the
    // page, which may decode the file and fill the cache.
    if (kind == Kind::Rct) return true;
    if (kind == Kind::Rc8) return false;
    PageId id = obtain(file);
    const Page* page = pages_.find(id);
    bool full = page && !page->is_8bit;
    // Released without force, so a cached page stays.
    pages_.release(id, false);
    return full;
}

} // namespace tavrin
