// The fontout calls draw free text onto any page. Each script thread has its own stack of text
// styles (created by its first text call); every call works on the top entry. Each call pushes 0.
#include "text/glyph/glyph_syscalls.h"

#include <string>

#include "engine.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"
#include "text/glyph/glyphs.h"

namespace tavrin {

namespace {

// Pen arithmetic with script values wraps instead of overflowing.
int32_t wrap_add(int32_t a, int64_t b) {
    // Both values are added as unsigned 32-bit numbers, so the sum wraps modulo 2^32 (only b's low
    // 32 bits count): INT32_MAX plus 1 gives INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Adds a fresh default entry above the current one; later calls change only the new entry.
CallStatus sys_fontout_push(SysCallContext& c) {
    c.engine.glyphs.push_style(c.thread);
    return c.push_int(0);
}

CallStatus sys_fontout_font(SysCallContext& c) {
    Glyphs& g = c.engine.glyphs;
    TextStyle& style = g.style(c.thread);
    // An absent height resets to 20, while an absent width or pitch keeps the style's previous
    // value.
    style.height = c.has_arg(1) ? c.arg_int(1) : 20;
    if (c.has_arg(2)) style.width = c.arg_int(2);
    if (c.has_arg(3)) style.pitch = c.arg_int(3);
    style.narrow = c.has_arg(4) ? c.arg_int(4) : g.selected_narrow;
    // The face comes last because set_face recomputes the cache hit from the height and width just
    // set.
    g.set_face(style, g.face_for_calls(c.arg_text(0)));
    return c.push_int(0);
}

CallStatus sys_fontout_color(SysCallContext& c) {
    TextStyle& style = c.engine.glyphs.style(c.thread);
    style.color = c.arg_int(0);
    // An absent decoration clears any decoration set before.
    style.decoration = c.has_arg(1) ? c.arg_int(1) : kNoDecoration;
    return c.push_int(0);
}

CallStatus sys_fontout_locate(SysCallContext& c) {
    TextStyle& style = c.engine.glyphs.style(c.thread);
    PageId page = static_cast<PageId>(c.arg_int(0));
    if (!c.engine.graphics.pages.is_page(page)) {
        c.engine.diag.script_error("%s", msg::kFontoutLocateNoPage);
        // kNoPage is resolved only when drawing, so the text follows whatever the screen page is
        // then.
        page = kNoPage; // the screen page
    }
    style.page = page;
    style.pen_x = c.arg_int(1);
    style.pen_y = c.arg_int(2);
    return c.push_int(0);
}

CallStatus sys_fontout(SysCallContext& c) {
    Glyphs& g = c.engine.glyphs;
    TextStyle& style = g.style(c.thread);
    // A style with no page draws on the current screen page.
    PageId page = style.page != kNoPage ? style.page : c.engine.sprites.screen();
    if (!c.engine.graphics.pages.is_page(page)) {
        c.engine.diag.script_error("%s", msg::kFontoutNoPage);
        return c.push_int(0);
    }
    std::string text(c.arg_text(0));
    const bool vertical = Glyphs::is_vertical(style);
    // along is a reference into the style, so advancing it moves the thread's pen: pen_y in
    // vertical writing, pen_x otherwise.
    int32_t& along = vertical ? style.pen_y : style.pen_x;
    // With only a box width given (two arguments) the text is still drawn without a box.
    if (c.argc() < 3) {
        TextRect r = g.draw_text(style, page, text);
        // The returned rect counts the decoration's extra reach, so the pen moves past shadows and
        // outlines too.
        along = wrap_add(along, vertical ? r.height : r.width);
        return c.push_int(0);
    }
    // In a box: aligned along the line, centred across it.
    const int32_t box_along = vertical ? c.arg_int(2) : c.arg_int(1);
    const int32_t box_across = vertical ? c.arg_int(1) : c.arg_int(2);
    const int32_t align = c.has_arg(3) ? c.arg_int(3) : 0;
    const int32_t text_length = g.measure_text(style, text);
    // Example: box 200, text 120: right alignment moves the pen 80, centring 40, -1 not at all;
    // text longer than the box moves it back.
    if (align == -2) {
        along = wrap_add(along, int64_t{box_along} - text_length);
    } else if (align != -1) {
        along = wrap_add(along, (int64_t{box_along} - text_length) / 2);
    }
    int32_t& across = vertical ? style.pen_x : style.pen_y;
    const int32_t saved_across = across;
    // Example: box 40 across, height 20: the text moves 10 across; in vertical writing pen_x is
    // reduced, so the box reaches left of the pen.
    const int64_t centre = (int64_t{box_across} - style.height) / 2;
    across = wrap_add(across, vertical ? -centre : centre);
    TextRect r = g.draw_text(style, page, text);
    // The pen ends after the drawn text, not at the end of the box.
    along = wrap_add(along, vertical ? r.height : r.width);
    // The across coordinate is restored, so boxed text leaves it unchanged.
    across = saved_across;
    return c.push_int(0);
}

CallStatus sys_load_font(SysCallContext& c) {
    std::string file(c.arg_text(0));
    // Only a file found nowhere is a script error; one found but not registered is just logged.
    if (!c.engine.glyphs.load_font(file)) c.engine.diag.script_error(msg::kLoadFontMissing, file.c_str());
    return c.push_int(0);
}

CallStatus sys_set_font_cache(SysCallContext& c) {
    Glyphs& g = c.engine.glyphs;
    // face_for_calls adds "@" in vertical writing, so the cache face matches faces that
    // fontout_font sets.
    g.set_font_cache(g.face_for_calls(c.arg_text(0)), c.arg_int(1), c.arg_int(2));
    return c.push_int(0);
}

CallStatus sys_set_font_antialias(SysCallContext& c) {
    // The mode is stored as given; scale() interprets it on each use.
    c.engine.glyphs.set_antialias(c.arg_int(0));
    return c.push_int(0);
}

constexpr SysCall kGlyphCalls[] = {
    {"fontout_push", sys_fontout_push, "", "-",
     "pushes a default text style (screen page, the default face, 20/10/25) on the thread's style stack"},
    {"fontout_font", sys_fontout_font, "s face, [i height], [i width], [i pitch], [i narrow]", "-",
     "sets the current style's face and sizes (height 20 when absent; \"@\" in front in vertical writing)"},
    {"fontout_color", sys_fontout_color, "i colour, [i decoration]", "-",
     "sets text colour and decoration (bits 24-30 type, 0-23 colour; -1 none)"},
    {"fontout_locate", sys_fontout_locate, "i page, i x, i y", "-",
     "sets the destination page (the screen page when it does not exist) and the pen"},
    {"fontout", sys_fontout, "s text, [i box_width], [i box_height], [i align]", "-",
     "draws text at the pen and advances it; in a box: align -1 left, -2 right, else centred"},
    {"load_font", sys_load_font, "s file", "-", "registers a font file (name, else font/name) for this process"},
    {"set_font_cache", sys_set_font_cache, "s face, i height, i width", "-",
     "selects the glyph cache of a face and size (the previous one is written to the save folder)"},
    {"set_font_antialias", sys_set_font_antialias, "i mode", "-",
     "anti-aliasing: 0 off, 2 on except while skipping, else on"},
};
// Duplicate call names fail at compile time.
static_assert(all_names_distinct(kGlyphCalls));

} // namespace

std::span<const SysCall> glyph_syscalls() {
    return kGlyphCalls;
}

} // namespace tavrin
