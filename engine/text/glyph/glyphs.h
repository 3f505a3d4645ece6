// The glyph renderer: the current font, the glyph cache, the anti-aliasing mode, the fonts
// scripts loaded and the style stacks of the fontout calls. One instance lives in the Engine.
//
// A line of text is drawn in two steps. The line is first laid into a line buffer of 8-bit
// coverage (255 no ink, 0 full ink): each character comes from the glyph cache or from the font
// engine (drawn at four times its size and reduced when anti-aliasing is on, overstruck for
// "明朝" faces), then the whole line may be made bold. The buffer is then painted onto the page
// once per decoration pass (shadows, outline) and once in the text colour.
//
// Vertical writing: a face that starts with "@" is a vertical face. Characters advance
// downwards, the line buffer is a column one character height wide, and the pen's x is the
// column's right edge (successive lines run right to left).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/glyph/glyph_cache.h"
#include "text/text_style.h"

namespace tavrin {

struct Engine;
struct ScriptThread;
class Font;
class FontEngine;

class Glyphs {
public:
    explicit Glyphs(Engine& engine);
    ~Glyphs();
    Glyphs(const Glyphs&) = delete;
    Glyphs& operator=(const Glyphs&) = delete;

    // --- Styles of the fontout calls -----------------------------------------------------------
    // The style every stack entry starts as (its page: the screen page).
    static TextStyle default_style();
    // The calling thread's current style; its stack gets a default entry on the first text call.
    TextStyle& style(const ScriptThread& thread);
    void push_style(const ScriptThread& thread);
    size_t style_depth(const ScriptThread& thread) const;
    // The thread is gone: its stack goes with it.
    void forget_thread(const ScriptThread* thread);

    // Sets the face (the "@" prefix is the caller's) and recomputes thicken and cache hit.
    void set_face(TextStyle& style, std::string_view face);
    static bool is_vertical(const TextStyle& style) { return !style.face.empty() && style.face[0] == '@'; }
    // The face of a font call: cut to 31 bytes, with "@" in front when the game writes vertically.
    std::string face_for_calls(std::string_view face) const;

    // --- Anti-aliasing ---------------------------------------------------------------------------
    // 0 off, 2 on except while text is skipped, anything else on. Until a script sets it, the
    // player's "FontAnti" setting decides.
    void set_antialias(int32_t mode) { antialias_mode_ = mode; }
    int32_t antialias_mode() const;
    // 4 when anti-aliased, else 1.
    int32_t scale() const;
    // The narrow flag fontout_font uses when the script gives none (the font dialog sets it).
    int32_t selected_narrow = 0;

    // --- Rendering ---------------------------------------------------------------------------------
    // Makes the font for the style at scale s unless it is the current one; sets the style's
    // baseline shift and cache hit.
    void make_font(TextStyle& style, int32_t s);
    // Width of one character as line breaking counts it (rounded up, no one-byte correction).
    int32_t break_width(TextStyle& style, std::string_view character);
    // Total drawing advance of a text; `widths` (when given) receives each character's.
    int32_t measure_text(TextStyle& style, std::string_view text, std::vector<int32_t>* widths = nullptr);
    // Draws the text at the style's pen on the page with its decoration, marks what changed for
    // redraw and returns the drawn rectangle (its width, or height in vertical writing, is the
    // drawn length). Nothing is drawn on a page that does not exist or on an 8-bit page.
    TextRect draw_text(TextStyle& style, PageId page, std::string_view text);

    // --- The glyph cache -----------------------------------------------------------------------------
    // Selects the cache of a face (with its "@" prefix in vertical writing) and size: the current
    // one is flushed, the new one read from the game's files or the save folder, else started
    // empty.
    void set_font_cache(std::string_view face, int32_t height, int32_t width);
    // Writes a changed cache (unless it came from the game's files) atomically into the save
    // folder, then empties it.
    void flush_font_cache();
    // At exit: the cache is flushed and the font engine released.
    void shut_down();
    const GlyphCache& cache() const { return cache_; }
    // Where cache files are written and looked for: "savedata/" under the save base folder.
    std::string cache_folder() const;

    // --- Fonts -------------------------------------------------------------------------------------
    // Registers a font file for this process: the name as given, else "font/" + name, from the
    // game folder or the game's files. False when neither exists (a file that exists but cannot
    // be registered goes to the debug log; text then uses whatever face fontconfig substitutes).
    bool load_font(std::string_view file);

private:
    struct Line;
    FontEngine* font_engine();
    bool cache_matches(const TextStyle& style, int32_t s) const;
    int32_t raw_width(const TextStyle& style, uint16_t code, int32_t s);
    void build_line(TextStyle& style, std::string_view text, int32_t capacity, Line& line);
    void render_cell(const TextStyle& style, uint16_t code, int32_t w, int32_t cell_w, int32_t s, bool smart,
                     std::vector<uint8_t>& cell);
    void paint(Page& page, const Line& line, int32_t x, int32_t y, uint32_t colour);

    Engine& engine_;
    std::unique_ptr<FontEngine> font_engine_;
    bool font_engine_tried_ = false;
    std::optional<int32_t> antialias_mode_;

    // The current font and what it was made for.
    std::unique_ptr<Font> font_;
    struct FontKey {
        std::string face;
        int32_t height = 0, width = 0, narrow = 0;
        friend bool operator==(const FontKey&, const FontKey&) = default;
    };
    FontKey font_key_;
    bool font_made_ = false;
    std::string logged_face_;               // the last face whose match went to the debug log
    int32_t font_width_ = 0;                // width the font was made with (samples)
    std::vector<uint8_t> samples_;          // the font engine's drawing buffer
    std::vector<uint8_t> cell_, turned_;    // one character's coverage

    GlyphCache cache_;
    bool cache_from_game_files_ = false;

    std::unique_ptr<Line> line_;
    std::unordered_map<const ScriptThread*, std::vector<TextStyle>> stacks_;
};

} // namespace tavrin
