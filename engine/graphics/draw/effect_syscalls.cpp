/*
 * Script calls for the effect operations. Each handler resolves page-id arguments through the
 * graphics page list and checks the pages' depths. When a check fails it reports a message and
 * stops; otherwise it hands the work to a draw function. The rectangle that function returns is
 * marked dirty on the destination and, where one is used, on its alpha page. Every path pushes
 * integer 0. kEffectCalls binds each call name to its handler, argument signature and description,
 * and effect_syscalls exposes that table.
 */
#include "graphics/draw/effect_syscalls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine.h"
#include "graphics/draw/effects.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// --- Arguments and reports ---------------------------------------------------------------------

Page* page_arg(SysCallContext& c, int k) { return c.engine.graphics.find_page(static_cast<PageId>(c.arg_int(k))); }
// The script integer's bits are kept unchanged, so -1 becomes 0xFFFFFFFF.
uint32_t colour_arg(SysCallContext& c, int k) { return static_cast<uint32_t>(c.arg_int(k)); }
// Four consecutive arguments starting at `first`, taken as x, y, w, h without clipping.
Rect rect_args(SysCallContext& c, int first) {
    return Rect{c.arg_int(first), c.arg_int(first + 1), c.arg_int(first + 2), c.arg_int(first + 3)};
}

// The page's alpha page when it has one that is still an 8-bit page.
Page* alpha_of(SysCallContext& c, const Page& page) {
    // An alpha id that no longer finds a page, or that finds a page of another depth, yields null,
    // and callers then skip alpha work.
    if (page.alpha == kNoPage) return nullptr;
    Page* alpha = c.engine.graphics.find_page(page.alpha);
    return alpha && alpha->bits_per_pixel == 8 ? alpha : nullptr;
}

void mark(SysCallContext& c, const Page* page, const Rect& r) {
    // A null page or an empty rectangle marks nothing, so callers pass alpha pages and draw
    // results without checking them.
    if (page && !r.empty()) c.engine.graphics.mark_dirty(page->id, r.x, r.y, r.w, r.h);
}

// The source page (argument `s`) and destination page (argument `d`), or false after the report.
bool two_pages(SysCallContext& c, const char* name, int s, int d, Page*& source, Page*& dest) {
    // The source is looked up first, so when both pages are missing only the source report is
    // made.
    source = page_arg(c, s);
    if (!source) {
        c.vm.report(msg::kDrawNoSource, name);
        return false;
    }
    dest = page_arg(c, d);
    if (!dest) {
        c.vm.report(msg::kDrawNoDest, name);
        return false;
    }
    return true;
}

// The first 256 elements of an array argument as script integers (float elements truncated);
// nothing when the argument is not a numeric array of at least 256 elements.
std::optional<std::array<int32_t, 256>> table_arg(SysCallContext& c, int k) {
    const Value& v = c.arg(k);
    // A non-array value, or an array handle the heap no longer holds, gives nothing.
    if (!is_array_type(v.type) || !c.vm.heap.valid_array(v.payload)) return std::nullopt;
    const ScriptArray& a = c.vm.heap.array(v.payload);
    // String arrays and arrays with fewer than 256 elements are refused; longer arrays contribute
    // only their first 256 elements.
    if (a.type == kTypeStringArray || a.elements.size() < 256) return std::nullopt;
    std::array<int32_t, 256> out{};
    for (size_t i = 0; i < 256; ++i) {
        // Elements are held as raw 32-bit words; float arrays reinterpret those bits as a float.
        uint32_t bits = a.elements[i];
        if (a.type == kTypeFloatArray) {
            float f;
            std::memcpy(&f, &bits, 4);
            // The clamp keeps the cast inside the int32 range, and the conversion truncates toward
            // zero (3.7 gives 3, -3.7 gives -3). NaN and infinities become 0.
            out[i] = std::isfinite(f) ? static_cast<int32_t>(std::clamp(f, -2.0e9f, 2.0e9f)) : 0;
        } else {
            out[i] = static_cast<int32_t>(bits);
        }
    }
    return out;
}

std::optional<draw::AlphaTable> alpha_table_arg(SysCallContext& c, int k, const char* name) {
    auto values = table_arg(c, k);
    // Every rejection gets the short-array report, wrong array types included.
    if (!values) {
        c.vm.report(msg::kEffectShortArray, name);
        return std::nullopt;
    }
    draw::AlphaTable table;
    // Values are clamped into a byte: -5 becomes 0 and 300 becomes 255.
    for (size_t i = 0; i < 256; ++i) table.bytes[i] = static_cast<uint8_t>(std::clamp((*values)[i], 0, 255));
    return table;
}

// --- Copies --------------------------------------------------------------------------------------

CallStatus sys_grp_modify_copy(SysCallContext& c) {
    Page *source, *dest;
    if (!two_pages(c, "grp_modify_copy", 0, 5, source, dest)) return c.push_int(0);
    // The destination's alpha page is drawn and marked with the same rectangle as the destination.
    Page* dest_alpha = alpha_of(c, *dest);
    Rect done = draw::modify_copy(*source, alpha_of(c, *source), rect_args(c, 1), *dest, dest_alpha, rect_args(c, 6),
                                  c.arg_float(10), c.arg_float(11), c.arg_float(12), &c.engine.graphics.scaler_workers);
    mark(c, dest, done);
    mark(c, dest_alpha, done);
    return c.push_int(0);
}

CallStatus sys_grp_modcopy(SysCallContext& c) {
    Page *source, *dest;
    if (!two_pages(c, "grp_modcopy", 0, 5, source, dest)) return c.push_int(0);
    const Rect src = rect_args(c, 1), dst = rect_args(c, 6);
    // The alpha pages are stretched only when the colour copy drew something, and then with the
    // same rectangles.
    Rect done = draw::stretch_copy(*source, src, *dest, dst);
    mark(c, dest, done);
    if (done.empty()) return c.push_int(0);
    Page* source_alpha = alpha_of(c, *source);
    Page* dest_alpha = alpha_of(c, *dest);
    // The alpha copy needs an 8-bit alpha page on both sides; with only one of them, alpha stays
    // unchanged.
    if (source_alpha && dest_alpha) mark(c, dest_alpha, draw::stretch_copy(*source_alpha, src, *dest_alpha, dst));
    return c.push_int(0);
}

// --- Mosaic, toning, tint --------------------------------------------------------------------------

CallStatus sys_make_mosaic(SysCallContext& c) {
    Page *source, *dest;
    if (!two_pages(c, "make_mosaic", 0, 5, source, dest)) return c.push_int(0);
    if (source->bits_per_pixel != 32 || dest->bits_per_pixel != 32) {
        c.vm.report(msg::kMosaicNot32);
        return c.push_int(0);
    }
    // The mosaic draws its numbers from the script engine's random generator, which is captured by
    // reference for the duration of the call.
    ScriptEngine& vm = c.vm;
    Rect done = draw::mosaic(*source, rect_args(c, 1), *dest, c.arg_int(6), c.arg_int(7), c.arg_int(8),
                             [&vm] { return vm.random(); });
    mark(c, dest, done);
    return c.push_int(0);
}

CallStatus sys_grp_sepia(SysCallContext& c) {
    Page* page = page_arg(c, 0);
    if (!page) {
        c.vm.report(msg::kDrawNoPage, "grp_sepia");
        return c.push_int(0);
    }
    std::optional<int32_t> level;
    // Without an eighth argument the level stays empty, which is distinct from any given value, -1
    // included.
    if (c.has_arg(7)) level = c.arg_int(7);
    mark(c, page, draw::sepia(*page, rect_args(c, 1), colour_arg(c, 5), colour_arg(c, 6), level));
    return c.push_int(0);
}

CallStatus sys_grp_overlayboxfill(SysCallContext& c) {
    // Its reports are those of grp_mulboxfill, as they always were.
    Page* page = page_arg(c, 0);
    if (!page) {
        c.vm.report(msg::kDrawNoPage, "grp_mulboxfill");
        return c.push_int(0);
    }
    // Only 32-bit pages pass; the report for other depths uses the message id as it stands.
    if (page->bits_per_pixel != 32) {
        c.vm.report(msg::kDrawNot256, "grp_mulboxfill");
        return c.push_int(0);
    }
    mark(c, page, draw::overlay_fill(*page, rect_args(c, 1), colour_arg(c, 5)));
    return c.push_int(0);
}

// --- Alpha tables and the outline copy ----------------------------------------------------------------

CallStatus sys_make_alfa_table(SysCallContext& c) {
    Page *source, *dest;
    // The two pages are arguments 0 and 1 here. The source depth is checked before the
    // destination's.
    if (!two_pages(c, "make_alfa_table", 0, 1, source, dest)) return c.push_int(0);
    if (source->bits_per_pixel != 8) {
        c.vm.report(msg::kAlfaTableSourceNot8);
        return c.push_int(0);
    }
    if (dest->bits_per_pixel != 8) {
        c.vm.report(msg::kAlfaTableDestNot8);
        return c.push_int(0);
    }
    auto table = alpha_table_arg(c, 2, "make_alfa_table");
    if (!table) return c.push_int(0);
    // The destination takes the table entry of each source byte.
    mark(c, dest, draw::apply_alpha_table(*source, *dest, *table));
    return c.push_int(0);
}

CallStatus sys_grp_alfa_tabled_copy(SysCallContext& c) {
    Page *source, *dest;
    if (!two_pages(c, "grp_alfa_tabled_copy", 0, 5, source, dest)) return c.push_int(0);
    // The checks run in order: the rule page exists, the rule is 8-bit, then 32-bit to 8-bit is
    // refused. The pairs 8 to 8, 8 to 32 and 32 to 32 pass.
    Page* rule = page_arg(c, 8);
    if (!rule) {
        c.vm.report(msg::kTabledCopyNoRule);
        return c.push_int(0);
    }
    if (rule->bits_per_pixel != 8) {
        c.vm.report(msg::kTabledCopyRuleNot8);
        return c.push_int(0);
    }
    if (source->bits_per_pixel == 32 && dest->bits_per_pixel == 8) {
        c.vm.report(msg::kTabledCopy32To8);
        return c.push_int(0);
    }
    auto table = alpha_table_arg(c, 9, "grp_alfa_tabled_copy");
    if (!table) return c.push_int(0);
    Page* dest_alpha = alpha_of(c, *dest);
    // Only the destination position (arguments 6 and 7) is given; the source rectangle sets the
    // size.
    Rect done = draw::alpha_tabled_copy(*source, *rule, rect_args(c, 1), *dest, dest_alpha, c.arg_int(6), c.arg_int(7), *table);
    mark(c, dest, done);
    mark(c, dest_alpha, done);
    return c.push_int(0);
}

CallStatus sys_fuchidori_copy(SysCallContext& c) {
    Page *source, *dest;
    if (!two_pages(c, "fuchidori_copy", 0, 1, source, dest)) return c.push_int(0);
    // The instruction page is checked before the colour pages, so a missing instruction page is
    // reported even when the depths are wrong too.
    Page* instructions = page_arg(c, 2);
    if (!instructions) {
        c.vm.report(msg::kFuchidoriNoTablePage);
        return c.push_int(0);
    }
    if (instructions->bits_per_pixel != 8) {
        c.vm.report(msg::kFuchidoriTablePageNot8);
        return c.push_int(0);
    }
    if (source->bits_per_pixel != 32 || dest->bits_per_pixel != 32) {
        c.vm.report(msg::kFuchidoriNot32);
        return c.push_int(0);
    }
    auto values = table_arg(c, 5);
    if (!values) {
        c.vm.report(msg::kEffectShortArray, "fuchidori_copy");
        return c.push_int(0);
    }
    uint32_t table[256];
    // Unlike the alpha tables, no clamp is applied: each entry keeps its integer's bit pattern as
    // colour and operation, so -1 becomes 0xFFFFFFFF.
    for (size_t i = 0; i < 256; ++i) table[i] = static_cast<uint32_t>((*values)[i]);
    Page* dest_alpha = alpha_of(c, *dest);
    Rect done = draw::outline_copy(*source, alpha_of(c, *source), *dest, dest_alpha, *instructions, c.arg_int(3),
                                   c.arg_int(4), table);
    mark(c, dest, done);
    mark(c, dest_alpha, done);
    return c.push_int(0);
}

// Each entry gives the name, handler, argument signature (i integer, f float, a array, brackets
// for an optional argument), result "-" and description.
constexpr SysCall kEffectCalls[] = {
    {"grp_modify_copy", sys_grp_modify_copy,
     "i source, i sx, i sy, i sw, i sh, i dest, i dx, i dy, i dw, i dh, f angle, f x_scale, f y_scale", "-",
     "copies a rectangle rotated (degrees) and scaled, centre onto the centre of the destination rectangle"},
    {"grp_modcopy", sys_grp_modcopy, "i source, i sx, i sy, i sw, i sh, i dest, i dx, i dy, i dw, i dh", "-",
     "stretches a rectangle onto another (nearest pixel); alpha pages too when both have one"},
    {"make_mosaic", sys_make_mosaic, "i source, i x, i y, i w, i h, i dest, i dx, i dy, i block", "-",
     "copies a rectangle as a mosaic of blocks (32-bit pages)"},
    {"grp_sepia", sys_grp_sepia, "i page, i x, i y, i w, i h, i dark, i light, [i level]", "-",
     "tones a rectangle between a dark and a light colour by brightness (8-bit pages: the palette)"},
    {"grp_overlayboxfill", sys_grp_overlayboxfill, "i page, i x, i y, i w, i h, i colour", "-",
     "overlay-blends a colour onto a rectangle (32-bit pages)"},
    {"make_alfa_table", sys_make_alfa_table, "i source_alpha, i dest_alpha, a table", "-",
     "writes table[source] into an 8-bit page (256-element table, values 0-255)"},
    {"grp_alfa_tabled_copy", sys_grp_alfa_tabled_copy,
     "i source, i x, i y, i w, i h, i dest, i dx, i dy, i rule, a table", "-",
     "draws a rectangle with the transparency table[rule page] (wipes driven by a grey rule picture)"},
    {"fuchidori_copy", sys_fuchidori_copy, "i source, i dest, i instructions, i dx, i dy, a table", "-",
     "outline copy: each pixel's instruction byte picks a table entry (colour and operation)"},
};
// Checked at compile time: no two entries share a name.
static_assert(all_names_distinct(kEffectCalls));

} // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const SysCall> effect_syscalls() {
    return kEffectCalls;
}

} // namespace tavrin
