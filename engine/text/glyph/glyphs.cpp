/*
 * Lays Shift-JIS text into an 8-bit coverage line buffer, paints it onto pages, and keeps each
 * script thread's stack of text styles, the current font, the glyph cache and the anti-aliasing
 * scale. draw_text drives drawing: build_line calls make_font for the style at scale(), takes each
 * character's advance from raw_width, and fills the buffer from the glyph cache or from
 * render_cell. paint then blends the buffer once per decoration pass and last in the text colour.
 * make_font, measure_text and break_width share one current font and its key, so alternating
 * between styles of different sizes remakes the font. set_font_cache swaps the cache in, and
 * flush_font_cache first writes a modified one to the save folder.
 */
#include "text/glyph/glyphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/settings_values.h"
#include "engine.h"
#include "platform/file_system.h"
#include "platform/font_engine.h"
#include "platform/text_encoding.h"
#include "text/glyph/decoration.h"
#include "text/glyph/glyph_raster.h"

namespace tavrin {

namespace {

// "明朝" in Shift-JIS.
constexpr std::string_view kMinchoSjis = "\x96\xbe\x92\xa9";
// Sizes beyond these (in font-engine pixels) make no font: the buffers would not be sensible.
constexpr int32_t kMaxFontPixels = 2048;
// Drawn lengths and pens stay far from the int32 limits; nothing beyond is on any page.
constexpr int32_t kMaxLineLength = 1 << 28;
constexpr int32_t kMaxPen = 1 << 28;

// Shift-JIS lead-byte ranges: such a byte starts a two-byte character.
bool is_lead_byte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length of the character at text[i]: 2 for a lead byte with its trail, else 1.
size_t char_length(std::string_view text, size_t i) {
    // A lead byte in the last position counts as one byte, so a text cut mid-character never reads
    // past its end.
    return is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The Shift-JIS code the font engine takes: the byte, or lead * 256 + trail.
uint16_t sjis_code(std::string_view ch) {
    // Example: bytes 0x82 0xA0 give 0x82A0; a single byte 0x41 gives 0x41.
    if (ch.size() >= 2) return static_cast<uint16_t>(static_cast<uint8_t>(ch[0]) * 256 + static_cast<uint8_t>(ch[1]));
    return static_cast<uint8_t>(ch[0]);
}

// Only character starts are compared, so a trail byte followed by the next lead byte cannot make a
// false match.
bool contains_whole_char(std::string_view text, std::string_view word) {
    for (size_t i = 0; i < text.size(); i += char_length(text, i))
        if (text.substr(i, word.size()) == word) return true;
    return false;
}

// Cuts a Shift-JIS text to at most n bytes without splitting a character.
std::string cut_sjis(std::string_view text, size_t n) {
    // Example: "ab" followed by a two-byte character, n = 3: i stops at 2 because 2 + 2 > 3,
    // giving "ab".
    size_t i = 0;
    while (i < text.size()) {
        size_t len = char_length(text, i);
        if (i + len > n) break;
        i += len;
    }
    return std::string(text.substr(0, i));
}

} // namespace

// The line buffer: coverage in screen orientation (a row for horizontal text, a column for
// vertical text), and how far along it the characters reached.
struct Glyphs::Line {
    // Horizontal lines are capacity wide and one character height tall; vertical lines are the
    // reverse (see build_line).
    int32_t width = 0, height = 0;
    int32_t length = 0; // drawn length along the line
    bool vertical = false;
    std::vector<uint8_t> pixels;
};

// One line buffer is made here and reused by every draw_text.
Glyphs::Glyphs(Engine& engine) : engine_(engine), line_(std::make_unique<Line>()) {}

Glyphs::~Glyphs() {
    // The script engine outlives this object and deletes its threads last.
    engine_.script.thread_deleted = nullptr;
}

// --- Styles ------------------------------------------------------------------------------------

TextStyle Glyphs::default_style() {
    return TextStyle{};
}

TextStyle& Glyphs::style(const ScriptThread& thread) {
    // operator[] creates an empty stack for a thread not seen before; the stack is keyed by the
    // thread's address until forget_thread erases it.
    std::vector<TextStyle>& stack = stacks_[&thread];
    if (stack.empty()) stack.push_back(default_style());
    return stack.back();
}

void Glyphs::push_style(const ScriptThread& thread) {
    // On a thread with no stack this gives depth 1, the same as the entry style() would create.
    stacks_[&thread].push_back(default_style());
}

size_t Glyphs::style_depth(const ScriptThread& thread) const {
    auto it = stacks_.find(&thread);
    // find, not operator[], so asking for the depth creates no stack.
    return it == stacks_.end() ? 0 : it->second.size();
}

void Glyphs::forget_thread(const ScriptThread* thread) {
    stacks_.erase(thread);
}

void Glyphs::set_face(TextStyle& style, std::string_view face) {
    // The face is cut before thicken and the cache hit are computed, and the hit uses the scale in
    // force now.
    style.face = cut_sjis(face, 31);
    style.thicken = contains_whole_char(style.face, kMinchoSjis) ? 1 : 0;
    style.cache_hit = cache_matches(style, scale()) ? 1 : 0;
}

std::string Glyphs::face_for_calls(std::string_view face) const {
    // The "@" is added before the cut, so a vertical face keeps at most 30 bytes of the name.
    bool vertical = engine_.environment.value(EnvInt::Tategaki) != 0;
    return cut_sjis(vertical ? "@" + std::string(face) : std::string(face), 31);
}

// --- Anti-aliasing ---------------------------------------------------------------------------

int32_t Glyphs::antialias_mode() const {
    // Once a script has set a mode, the player's setting is no longer read.
    if (antialias_mode_) return *antialias_mode_;
    return read_setting(engine_.settings, engine_.environment, Setting::FontAnti);
}

int32_t Glyphs::scale() const {
    int32_t mode = antialias_mode();
    if (mode == 0) return 1;
    if (mode == 2 && engine_.input.skipping()) return 1;
    return 4;
}

// --- Fonts -----------------------------------------------------------------------------------

FontEngine* Glyphs::font_engine() {
    // Creation is tried once; after a failure font_engine() returns null on every later call.
    if (!font_engine_tried_) {
        font_engine_tried_ = true;
        font_engine_ = FontEngine::create();
        if (!font_engine_) engine_.diag.debug_log("font: FreeType/fontconfig could not be started; no text is drawn");
    }
    return font_engine_.get();
}

bool Glyphs::cache_matches(const TextStyle& style, int32_t s) const {
    // Cache sizes are stored at four times the font size (see set_font_cache), and the style's
    // size times s is compared with them in 64 bits so large heights cannot overflow.
    return cache_.active() && style.face == cache_.face() && int64_t{style.height} * s == cache_.cache_height() &&
           int64_t{style.width} * s == cache_.cache_width();
}

void Glyphs::make_font(TextStyle& style, int32_t s) {
    style.cache_hit = cache_matches(style, s) ? 1 : 0;
    style.baseline_shift = 0;
    // Scripts may give any sizes: out-of-range ones make no font (and keep the key small).
    const int64_t height = int64_t{style.height} * s;
    // An odd height widens the font by s/2: height 21, width 10 at s = 4 gives 84 x 42; at s = 1,
    // s/2 is 0 and the width stays 10.
    const int64_t width = int64_t{style.width} * s + (style.height % 2 != 0 ? s / 2 : 0);
    const bool sensible = height >= 1 && height <= kMaxFontPixels && width >= 1 && width <= kMaxFontPixels;
    // Out-of-range sizes all share the size 0 in the key, so any sensible size later compares
    // unequal and makes a font.
    FontKey key{style.face, sensible ? static_cast<int32_t>(height) : 0, sensible ? static_cast<int32_t>(width) : 0,
                style.narrow};
    // The cache hit and baseline shift are reset above even when the font itself is kept.
    if (font_made_ && key == font_key_) return;
    font_made_ = true;
    font_key_ = key;
    font_.reset();
    font_width_ = key.width;
    samples_.clear();
    FontRequest request;
    request.vertical = is_vertical(style);
    // The font engine gets the face without its "@" and learns the direction from
    // request.vertical.
    request.face = request.vertical ? style.face.substr(1) : style.face;
    request.height = key.height;
    request.width = key.width;
    if (style.narrow) {
        // Narrow fonts: with key 84 x 42, width becomes 37 and height -80; font_width_ follows the
        // narrowed width.
        request.width = key.width * 90 / 100;
        request.height = -(key.height * 96 / 100);
        font_width_ = request.width;
    }
    // No font is opened, and font_width_ 0 makes raw_width give 0 for every character, so nothing
    // advances.
    if (!sensible || request.width < 1 || request.height == 0) {
        font_width_ = 0;
        return;
    }
    FontEngine* engine = font_engine();
    // Without a font engine font_ stays null and raw_width falls back to fixed cells.
    if (!engine) return;
    font_ = engine->open(request);
    std::string log = "font: [" + style.face + "] ";
    if (!font_) {
        engine_.diag.debug_log(log + "no face could be loaded");
        return;
    }
    // The matched family is logged once per face, not again for each new size of it.
    if (logged_face_ != style.face) {
        logged_face_ = style.face;
        // Families that cannot be converted to CP932 are logged as they are.
        std::string family = utf8_to_cp932(font_->family()).value_or(font_->family());
        engine_.diag.debug_log(log + "-> " + family);
    }
}

int32_t Glyphs::raw_width(const TextStyle& style, uint16_t code, int32_t s) {
    // Two-byte codes are byte-swapped to index the cache: 0x82A0 becomes 0xA082; single bytes stay
    // unchanged.
    uint16_t index = static_cast<uint16_t>(code < 0x100 ? code : ((code & 0xFF) << 8) | (code >> 8));
    // A cached width of 0 counts as absent and the font is asked instead.
    if (style.cache_hit && cache_.width(index)) return cache_.width(index);
    int32_t extent = 0;
    if (font_) {
        extent = font_->extent(code);
    } else {
        // Two-byte characters take two cells.
        extent = code < 0x100 ? font_width_ : 2 * font_width_; // no face at all: fixed cells
    }
    // Scale-4 extents are rounded up: 41 samples give 11 pixels.
    return s == 4 ? (extent + 3) / 4 : extent;
}

int32_t Glyphs::break_width(TextStyle& style, std::string_view character) {
    // Unlike measure_text, the one-pixel trim of one-byte characters at scale 4 is not applied
    // here.
    if (character.empty()) return 0;
    int32_t s = scale();
    make_font(style, s);
    return raw_width(style, sjis_code(character), s);
}

int32_t Glyphs::measure_text(TextStyle& style, std::string_view text, std::vector<int32_t>* widths) {
    int32_t s = scale();
    make_font(style, s);
    int32_t total = 0;
    if (widths) widths->clear();
    for (size_t i = 0; i < text.size();) {
        size_t len = char_length(text, i);
        std::string_view ch = text.substr(i, len);
        int32_t w = raw_width(style, sjis_code(ch), s);
        // At scale 4 each one-byte character advances one pixel less, never below 0; build_line
        // trims the same way, so measured and drawn lengths agree.
        if (s == 4 && len == 1) w = std::max(0, w - 1);
        total += w;
        if (widths) widths->push_back(w);
        i += len;
    }
    return total;
}

// One character through the font engine: a cell of cell_w x height coverage in line order,
// placed as the drawing advance w dictates.
void Glyphs::render_cell(const TextStyle& style, uint16_t code, int32_t w, int32_t cell_w, int32_t s, bool smart,
                         std::vector<uint8_t>& cell) {
    const int32_t h = style.height;
    const int32_t shift = style.baseline_shift;
    int32_t font_height = font_ ? font_->metrics().height : h * s;
    // Wide enough for every sample the cell reads (the glyph itself is clipped to the buffer).
    int32_t sample_w = std::max(s * (3 * cell_w + 2) + 8, 16);
    int32_t sample_h = std::max(font_height, h * s) + 2;
    size_t bytes = static_cast<size_t>(sample_w) * static_cast<size_t>(sample_h);
    // Both buffers start at 255, no ink, so a missing font leaves a blank cell that still advances
    // the line.
    samples_.assign(bytes, 255);
    cell.assign(static_cast<size_t>(cell_w) * static_cast<size_t>(h), 255);
    if (!font_) return;
    // Overstruck thickening is skipped when the environment's FontCacheSmart value is set.
    const bool overstrike = style.thicken && !smart;
    if (s == 4) {
        // At scale 4 the glyph is drawn at offset (4w + 1, shift + 1); thickening adds three more
        // draws one sample off in each direction.
        font_->draw(code, samples_.data(), sample_w, sample_w, sample_h, 4 * w + 1, shift + 1);
        if (overstrike) {
            font_->draw(code, samples_.data(), sample_w, sample_w, sample_h, 4 * w - 1, shift + 1);
            font_->draw(code, samples_.data(), sample_w, sample_w, sample_h, 4 * w + 1, shift - 1);
            font_->draw(code, samples_.data(), sample_w, sample_w, sample_h, 4 * w - 1, shift - 1);
        }
        glyph::reduce_4x4(samples_.data(), sample_w, 2 * w, cell_w, h, cell.data(), cell_w);
    } else {
        font_->draw(code, samples_.data(), sample_w, sample_w, sample_h, w, shift);
        if (overstrike) font_->draw(code, samples_.data(), sample_w, sample_w, sample_h, w + 1, shift);
        // At scale 1 each cell row is copied from sample column w/2 onwards.
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(cell.data() + static_cast<size_t>(row) * cell_w,
                        samples_.data() + static_cast<size_t>(row) * sample_w + w / 2, static_cast<size_t>(cell_w));
    }
}

void Glyphs::build_line(TextStyle& style, std::string_view text, int32_t capacity, Line& line) {
    const int32_t s = scale();
    make_font(style, s);
    const int32_t h = std::max(style.height, 0);
    const bool vertical = is_vertical(style);
    const bool smart = engine_.environment.value(EnvInt::FontCacheSmart) != 0;
    line.vertical = vertical;
    // Capacity runs along the line: it is the width of a horizontal buffer and the height of a
    // vertical one.
    line.width = vertical ? h : capacity;
    line.height = vertical ? capacity : h;
    line.length = 0;
    line.pixels.assign(static_cast<size_t>(line.width) * static_cast<size_t>(line.height), 255);
    // Cached bitmaps are used only when the style hits the cache and the cache's row count equals
    // this height.
    const bool use_cache = style.cache_hit && cache_.rows() == h;
    int64_t at = 0;
    // A height of 0 lays no characters, so the length stays 0.
    for (size_t i = 0; i < text.size() && h > 0;) {
        size_t len = char_length(text, i);
        std::string_view ch = text.substr(i, len);
        i += len;
        const uint16_t code = sjis_code(ch);
        const uint16_t index = glyph_index(ch);
        const int32_t raw = raw_width(style, code, s);
        const int32_t w = s == 4 && len == 1 ? std::max(0, raw - 1) : raw;
        // Characters with no advance are skipped and leave nothing in the buffer.
        if (w == 0) continue;
        // Example: capacity 640, at 630, w 20 gives fit 10; only ten columns (rows) of the
        // character are laid.
        const int32_t fit = static_cast<int32_t>(std::clamp<int64_t>(capacity - at, 0, w)); // what the buffer holds
        if (fit == 0) {
            // A character wholly beyond the buffer still advances at, so the length counts the
            // whole text.
            at += w;
            continue;
        }
        const uint8_t* cached = use_cache ? cache_.bitmap(index) : nullptr;
        const uint8_t* screen_cell = nullptr;
        // A cached bitmap is used only when the whole character fits; a clipped one is rendered
        // afresh.
        if (cached && at + w <= capacity) {
            screen_cell = cached;
        } else {
            const int32_t cell_w = std::max(raw, w);
            render_cell(style, code, w, cell_w, s, smart, cell_);
            screen_cell = cell_.data();
            // Turning makes the vertical cell raw rows of h bytes, the same layout as the column
            // buffer, and is what gets cached.
            if (vertical) {
                turned_.resize(cell_.size());
                glyph::turn_clockwise(cell_.data(), cell_w, h, turned_.data());
                screen_cell = turned_.data();
            }
            // Only cells up to 255 wide are cached, as the width is stored in one byte; a failed
            // store is reported as out of memory.
            if (use_cache && !cached && cell_w <= 255 && !cache_.store(index, static_cast<uint8_t>(cell_w), screen_cell))
                engine_.diag.out_of_memory("realloc");
        }
        // Cells are stored raw-wide (rows of raw bytes, or raw rows of h bytes); the line takes
        // the first w columns (rows).
        const int32_t stored_w = std::max(raw, w);
        if (vertical) {
            // In a vertical buffer rows are contiguous, so fit whole rows are copied at once from
            // row at.
            std::memcpy(line.pixels.data() + static_cast<size_t>(at) * static_cast<size_t>(h), screen_cell,
                        static_cast<size_t>(fit) * static_cast<size_t>(h));
        } else {
            for (int32_t row = 0; row < h; ++row)
                std::memcpy(line.pixels.data() + static_cast<size_t>(row) * line.width + at,
                            screen_cell + static_cast<size_t>(row) * stored_w, static_cast<size_t>(fit));
        }
        at += w;
    }
    // The length may exceed capacity; it is capped only to keep later sums far from overflow.
    line.length = static_cast<int32_t>(std::min<int64_t>(at, kMaxLineLength));
    const int32_t drawn = std::min(line.length, capacity);
    // Boldening runs after all characters are laid and covers only the drawn span, so it is not
    // repeated per character.
    if (drawn > 0 && read_setting(engine_.settings, engine_.environment, Setting::FontBold) != 0) {
        if (vertical) {
            glyph::embolden(line.pixels.data(), line.width, line.width, drawn);
        } else {
            glyph::embolden(line.pixels.data(), line.width, drawn, line.height);
        }
    }
}

// --- Painting --------------------------------------------------------------------------------

void Glyphs::paint(Page& page, const Line& line, int32_t x, int32_t y, uint32_t colour) {
    // Only the drawn part is painted, not the blank rest of the buffer.
    const int32_t drawn = std::min(line.length, line.vertical ? line.height : line.width);
    Rect r{x, y, line.vertical ? line.width : drawn, line.vertical ? drawn : line.height};
    // The unclipped corner is kept so the buffer offset stays right after clipping: if x is -5 and
    // the page starts at 0, painting starts 5 columns into the buffer.
    const int32_t left = r.x, top = r.y;
    if (!clip_rect(page, r)) return;
    const int32_t bpp = page.bytes_per_pixel();
    for (int32_t row = 0; row < r.h; ++row) {
        const uint8_t* coverage =
            line.pixels.data() + static_cast<size_t>(r.y - top + row) * line.width + (r.x - left);
        glyph::coverage_row(coverage, page.row(r.y + row) + static_cast<size_t>(r.x) * bpp, r.w, bpp, colour);
    }
}

TextRect Glyphs::draw_text(TextStyle& style, PageId page_id, std::string_view text) {
    Page* page = engine_.graphics.find_page(page_id);
    // A page that does not exist draws nothing and returns a default rect.
    if (!page) return {};
    const bool vertical = is_vertical(style);
    // Too tall a style or a pen far off every page draws nothing and returns an empty rect at the
    // pen, so the caller's pen does not move.
    if (style.height > kMaxFontPixels || std::abs(int64_t{style.pen_x}) > kMaxPen ||
        std::abs(int64_t{style.pen_y}) > kMaxPen)
        return {style.pen_x, style.pen_y, 0, 0};
    const int32_t h = std::max(style.height, 0);
    // The line buffer spans the screen (or the page, when that is larger) along the line.
    int32_t screen_w = engine_.sprites.screen() ? engine_.sprites.screen_width() : engine_.environment.client_width();
    int32_t screen_h = engine_.sprites.screen() ? engine_.sprites.screen_height() : engine_.environment.client_height();
    // Example: horizontal text, screen 640 wide, page 800 wide: the buffer is 800 long.
    int32_t capacity = vertical ? std::max(screen_h, page->height) : std::max(screen_w, page->width);
    build_line(style, text, std::max(capacity, 0), *line_);
    const Line& line = *line_;

    const uint32_t type = (static_cast<uint32_t>(style.decoration) >> 24) & 0x7F;
    // Only decoration types 4 to 7 let the player's shadow and outline settings add passes.
    const bool player_choice = type >= 4 && type <= 7;
    glyph::Decoration decoration = glyph::decoration_passes(
        style.decoration, h,
        player_choice && read_setting(engine_.settings, engine_.environment, Setting::FontShadow) != 0,
        player_choice && read_setting(engine_.settings, engine_.environment, Setting::Fuchidori) != 0);
    std::vector<glyph::Pass>& passes = decoration.passes;
    const int32_t extra_along = decoration.extra_along, extra_across = decoration.extra_across;
    // The text colour is painted last, over every decoration pass.
    passes.push_back({0, 0, static_cast<uint32_t>(style.color)});

    // In vertical writing the pen's x is the column's right edge, so the column starts h to its
    // left.
    const int32_t x = vertical ? style.pen_x - h : style.pen_x;
    const int32_t y = style.pen_y;
    const int32_t length = line.length;
    // The rect counts the decoration's extra reach and the full length, also when that runs past
    // the buffer; callers advance the pen by it.
    TextRect rect{x, y, vertical ? h + extra_across : length + extra_along,
                  vertical ? length + extra_along : h + extra_across};
    // The marked area covers every pass, also the outline's reach to the left and top.
    int32_t x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
    // 8-bit pages, empty text and zero heights paint nothing and mark nothing dirty, but the rect
    // is still returned.
    const bool paints = page->bits_per_pixel != 8 && length > 0 && h > 0;
    const int32_t drawn = std::min(length, vertical ? line.height : line.width);
    const int32_t span_w = vertical ? line.width : drawn, span_h = vertical ? drawn : line.height;
    for (const glyph::Pass& p : passes) {
        int32_t dx = vertical ? p.across : p.along, dy = vertical ? p.along : p.across;
        // Vertical text mirrors the horizontal offsets: shadows fall to the lower right as well.
        if (paints) paint(*page, line, x + dx, y + dy, p.colour);
        // Negative pass offsets push the dirty area left and up past the rect.
        x0 = std::min(x0, x + dx);
        y0 = std::min(y0, y + dy);
        x1 = std::max(x1, x + dx + span_w);
        y1 = std::max(y1, y + dy + span_h);
    }
    Rect dirty{x0, y0, x1 - x0, y1 - y0};
    if (paints && clip_rect(*page, dirty)) engine_.graphics.mark_dirty(page->id, dirty.x, dirty.y, dirty.w, dirty.h);
    return rect;
}

// --- The glyph cache -------------------------------------------------------------------------------

std::string Glyphs::cache_folder() const { return engine_.saves.save_path("savedata/"); }

void Glyphs::set_font_cache(std::string_view face, int32_t height, int32_t width) {
    std::string name_face = cut_sjis(face, kFontCacheFaceBytes - 1);
    // An unusable size empties the cache (writing a modified one first) and leaves no cache
    // selected.
    if (height < 1 || width < 1 || height > kMaxFontPixels || width > kMaxFontPixels) {
        flush_font_cache(); // no cache can serve such a size
        return;
    }
    // Cache sizes are kept at four times the font size, the scale-4 sample size.
    const int32_t cache_w = width * 4, cache_h = height * 4;
    // Reselecting the active cache keeps it as it is, without writing it.
    if (cache_.active() && cache_.face() == name_face && cache_.cache_width() == cache_w &&
        cache_.cache_height() == cache_h)
        return;
    flush_font_cache();
    cache_from_game_files_ = false;
    const bool smart = engine_.environment.value(EnvInt::FontCacheSmart) != 0;
    const std::string name = font_cache_file_name(name_face, cache_w, cache_h, smart);
    std::optional<std::string> bytes;
    // A cache among the game's files is preferred and is never written back (see
    // flush_font_cache).
    if (engine_.resources.exists(name)) {
        cache_from_game_files_ = true;
        uint32_t size = engine_.resources.size(name);
        if (FilePtr file = engine_.resources.open(name)) {
            std::string data(size, '\0');
            // A short read leaves bytes empty, so the cache starts empty without a log line.
            if (std::fread(data.data(), 1, size, file.get()) == size) bytes = std::move(data);
        }
    } else {
        bytes = fs::read_whole_file(cache_folder() + name);
    }
    if (!bytes || !cache_.load(*bytes, name_face, cache_w, cache_h)) {
        if (bytes) engine_.diag.debug_log("font cache: [" + name + "] is damaged or does not match; starting empty");
        cache_.start_empty(name_face, cache_w, cache_h);
    }
}

void Glyphs::flush_font_cache() {
    // Only a cache changed since loading and not taken from the game's files is written.
    if (cache_.active() && cache_.modified && !cache_from_game_files_) {
        const bool smart = engine_.environment.value(EnvInt::FontCacheSmart) != 0;
        std::string folder = cache_folder();
        std::string path = folder + font_cache_file_name(cache_.face(), cache_.cache_width(), cache_.cache_height(), smart);
        // A cache that cannot be written is skipped: the next run builds it again.
        if (!fs::create_directories(folder) || !fs::write_file_atomically(path, cache_.serialize()))
            engine_.diag.debug_log("font cache: [" + path + "] could not be written");
    }
    // The cache is emptied whether or not the write succeeded.
    cache_.clear();
    cache_from_game_files_ = false;
}

void Glyphs::shut_down() {
    // The cache is written before the font engine is released; font_made_ false makes the next
    // make_font open a font even for the same key.
    flush_font_cache();
    font_.reset();
    font_made_ = false;
    font_engine_.reset();
}

// --- Loading fonts -----------------------------------------------------------------------------

bool Glyphs::load_font(std::string_view file) {
    const std::string root = engine_.resources.root();
    std::string name(file);
    FontEngine* engine = font_engine();
    // Loose files are tried first: the name under the game root, then under "font/".
    for (const std::string& candidate : {name, "font/" + name}) {
        std::string path = root + candidate;
        if (!fs::is_regular_file(path)) continue;
        auto disk = fs::to_disk_path(path);
        // A file found but not registered is only logged and still returns true.
        if (!engine || !disk || !engine->register_file(*disk))
            engine_.diag.debug_log("load_font: [" + path + "] could not be registered");
        return true;
    }
    // Inside an archive (or found by the folder scan under its key).
    if (engine_.resources.exists(name)) {
        uint32_t size = engine_.resources.size(name);
        FilePtr f = engine_.resources.open(name);
        std::string bytes(size, '\0');
        if (!f || std::fread(bytes.data(), 1, size, f.get()) != size || !engine || !engine->register_bytes(bytes))
            engine_.diag.debug_log("load_font: [" + name + "] could not be registered");
        return true;
    }
    // False only when the name exists in none of the three places.
    return false;
}

} // namespace tavrin
