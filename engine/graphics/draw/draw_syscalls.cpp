/*
 * Implements the grp_* script calls that read, fill and copy page pixels, and hands them out
 * through draw_syscalls(). Each handler resolves page handles from its arguments and first checks
 * them. When a handle is not a page or the depths do not fit, it reports and pushes 0. Otherwise
 * it calls the matching draw:: operation and gives the rectangle that operation returns to mark,
 * which tells Graphics what to redraw. Page-to-page calls share their argument parsing through
 * transfer_args, and every call pushes 0 except grp_point_get.
 */
#include "graphics/draw/draw_syscalls.h"

#include "engine.h"
#include "graphics/draw/page_ops.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// --- Arguments and reports ---------------------------------------------------------------------

Page* page_arg(SysCallContext& c, int k) { return c.engine.graphics.find_page(static_cast<PageId>(c.arg_int(k))); }
// The script's int is converted bit for bit, so -1 becomes 0xFFFFFFFF.
uint32_t colour_arg(SysCallContext& c, int k) { return static_cast<uint32_t>(c.arg_int(k)); }
Rect rect_args(SysCallContext& c, int first) {
    // Four consecutive arguments starting at `first`: x, y, w and h.
    return Rect{c.arg_int(first), c.arg_int(first + 1), c.arg_int(first + 2), c.arg_int(first + 3)};
}

// The first argument's page, or null after the report.
Page* page_or_report(SysCallContext& c, const char* name) {
    Page* page = page_arg(c, 0);
    // The report names the call, and the caller still pushes its own result.
    if (!page) c.vm.report(msg::kDrawNoPage, name);
    return page;
}

// The same for the calls that work on full-colour pages only.
Page* full_colour_page_or_report(SysCallContext& c, const char* name) {
    Page* page = page_or_report(c, name);
    // An 8-bit page gets its own report and is then treated like a missing one.
    if (page && page->is_8bit) {
        c.vm.report(msg::kDrawNot256, name);
        return nullptr;
    }
    return page;
}

void mark(SysCallContext& c, const Page& page, const Rect& r) {
    // Empty rectangles mark nothing, so an operation that changed no pixels causes no redraw.
    if (!r.empty()) c.engine.graphics.mark_dirty(page.id, r.x, r.y, r.w, r.h);
}

// A page-to-page call: source page, x, y, w, h, destination page [, dx, dy ...]; the destination
// point defaults to the source rectangle's corner.
struct Transfer {
    Page* source = nullptr;
    Page* dest = nullptr;
    Rect src;
    int32_t dx = 0, dy = 0;
};

// Null pages after a report when a handle is not a page.
Transfer transfer_args(SysCallContext& c, const char* name) {
    Transfer t;
    t.source = page_arg(c, 0);
    if (!t.source) {
        c.vm.report(msg::kDrawNoSource, name);
        return t;
    }
    t.dest = page_arg(c, 5);
    if (!t.dest) {
        c.vm.report(msg::kDrawNoDest, name);
        // The source is cleared as well, so callers need to test only t.source.
        t.source = nullptr;
        return t;
    }
    t.src = rect_args(c, 1);
    // Arguments 6 and 7 are optional; without them the rectangle lands at the same position on the
    // destination.
    t.dx = c.has_arg(6) ? c.arg_int(6) : t.src.x;
    t.dy = c.has_arg(7) ? c.arg_int(7) : t.src.y;
    return t;
}

// The page's alpha page when it has one that is still a page.
Page* alpha_of(SysCallContext& c, const Page& page) {
    return page.alpha == kNoPage ? nullptr : c.engine.graphics.find_page(page.alpha);
}

// --- Single pixels and fills ---------------------------------------------------------------------

CallStatus sys_grp_point_get(SysCallContext& c) {
    Page* page = page_or_report(c, "grp_point_get");
    // A missing page gives 0, not the -1 that a point outside the page gives.
    if (!page) return c.push_int(0);
    return c.push_int(draw::point_get(*page, c.arg_int(1), c.arg_int(2)));
}

CallStatus sys_grp_point_set(SysCallContext& c) {
    Page* page = page_or_report(c, "grp_point_set");
    if (!page) return c.push_int(0);
    // point_set returns the rectangle it changed, which may be empty.
    mark(c, *page, draw::point_set(*page, c.arg_int(1), c.arg_int(2), colour_arg(c, 3)));
    return c.push_int(0);
}

CallStatus sys_grp_boxfill(SysCallContext& c) {
    Page* page = page_or_report(c, "grp_boxfill");
    if (!page) return c.push_int(0);
    mark(c, *page, draw::fill(*page, rect_args(c, 1), colour_arg(c, 5)));
    return c.push_int(0);
}

CallStatus sys_grp_extboxfill(SysCallContext& c) {
    Page* page = page_or_report(c, "grp_extboxfill");
    if (!page) return c.push_int(0);
    mark(c, *page, draw::tint(*page, rect_args(c, 1), colour_arg(c, 5), c.arg_int(6)));
    return c.push_int(0);
}

CallStatus sys_grp_mulboxfill(SysCallContext& c) {
    Page* page = full_colour_page_or_report(c, "grp_mulboxfill");
    if (!page) return c.push_int(0);
    mark(c, *page, draw::multiply_fill(*page, rect_args(c, 1), colour_arg(c, 5)));
    return c.push_int(0);
}

CallStatus sys_grp_reverse(SysCallContext& c) {
    Page* page = full_colour_page_or_report(c, "grp_reverse");
    if (!page) return c.push_int(0);
    mark(c, *page, draw::invert(*page, rect_args(c, 1)));
    return c.push_int(0);
}

// --- Copies ------------------------------------------------------------------------------------

CallStatus sys_grp_copy(SysCallContext& c) {
    Transfer t = transfer_args(c, "grp_copy");
    if (!t.source) return c.push_int(0);
    Rect done = draw::plain_copy(*t.source, t.src, *t.dest, t.dx, t.dy);
    mark(c, *t.dest, done);
    // When no pixels were copied, the alpha pages are left alone too.
    if (done.empty()) return c.push_int(0);
    // With alpha pages on both sides the transparency travels with the pixels.
    Page* source_alpha = alpha_of(c, *t.source);
    Page* dest_alpha = alpha_of(c, *t.dest);
    if (source_alpha && dest_alpha) {
        // Clipping moves the source corner and the destination point by the same amount.
        Rect from{t.src.x + (done.x - t.dx), t.src.y + (done.y - t.dy), done.w, done.h};
        mark(c, *dest_alpha, draw::plain_copy(*source_alpha, from, *dest_alpha, done.x, done.y));
    }
    return c.push_int(0);
}

CallStatus sys_grp_swap(SysCallContext& c) {
    Transfer t = transfer_args(c, "grp_swap");
    if (!t.source) return c.push_int(0);
    // Swapping needs the same depth on both sides, and the report names which way the mismatch
    // goes.
    if (t.source->bits_per_pixel != t.dest->bits_per_pixel) {
        c.vm.report(t.source->is_8bit ? msg::kDrawSwap8To32 : msg::kDrawSwap32To8);
        return c.push_int(0);
    }
    Rect changed_source;
    Rect done = draw::swap(*t.source, t.src, *t.dest, t.dx, t.dy, changed_source);
    // Both pages change, each one in its own rectangle.
    mark(c, *t.source, changed_source);
    mark(c, *t.dest, done);
    return c.push_int(0);
}

CallStatus sys_grp_extcopy(SysCallContext& c) {
    Transfer t = transfer_args(c, "grp_extcopy");
    if (!t.source) return c.push_int(0);
    // Without argument 8 the level is 0, which is opaque.
    int32_t level = c.has_arg(8) ? c.arg_int(8) : 0;
    Page* source_alpha = alpha_of(c, *t.source);
    // An 8-bit destination accepts only an 8-bit source without an alpha page, and that case goes
    // to blended_copy.
    if (t.dest->is_8bit && (!t.source->is_8bit || source_alpha)) {
        c.vm.report(msg::kDrawExtcopyTo8);
        return c.push_int(0);
    }
    if (source_alpha) {
        Page* dest_alpha = alpha_of(c, *t.dest);
        // dest_alpha may be null; when it is present, it is marked over the same rectangle as the
        // destination.
        Rect done = draw::alpha_keyed_copy(*t.source, *source_alpha, t.src, *t.dest, dest_alpha, t.dx, t.dy, level);
        mark(c, *t.dest, done);
        if (dest_alpha) mark(c, *dest_alpha, done);
    } else {
        mark(c, *t.dest, draw::blended_copy(*t.source, t.src, *t.dest, t.dx, t.dy, level));
    }
    return c.push_int(0);
}

// Shared body of grp_mulcopy and grp_revmulcopy: both pages must be 8-bit, and op does the pixel
// work.
CallStatus mask_copy(SysCallContext& c, const char* name, Rect (*op)(const Page&, Rect, Page&, int32_t, int32_t)) {
    Transfer t = transfer_args(c, name);
    if (!t.source) return c.push_int(0);
    if (!t.source->is_8bit || !t.dest->is_8bit) {
        c.vm.report(msg::kDrawOnly8Bit, name);
        return c.push_int(0);
    }
    mark(c, *t.dest, op(*t.source, t.src, *t.dest, t.dx, t.dy));
    return c.push_int(0);
}

CallStatus sys_grp_mulcopy(SysCallContext& c) { return mask_copy(c, "grp_mulcopy", draw::multiply_copy); }
CallStatus sys_grp_revmulcopy(SysCallContext& c) { return mask_copy(c, "grp_revmulcopy", draw::reverse_multiply_copy); }

// Same layout as the other tables: name, handler, arguments, result type and description, with the
// names checked for repeats below.
constexpr SysCall kDrawCalls[] = {
    {"grp_point_get", sys_grp_point_get, "i page, i x, i y", "i",
     "the colour at (x, y) (red in the low byte; palette colour on 8-bit pages); -1 outside the page"},
    {"grp_point_set", sys_grp_point_set, "i page, i x, i y, i colour", "-",
     "sets one pixel (8-bit pages take the colour's low byte)"},
    {"grp_boxfill", sys_grp_boxfill, "i page, i x, i y, i w, i h, i colour", "-", "fills a rectangle"},
    {"grp_extboxfill", sys_grp_extboxfill, "i page, i x, i y, i w, i h, i colour, i level", "-",
     "tints a rectangle with a colour (level 0 = the colour, 255 = unchanged)"},
    {"grp_mulboxfill", sys_grp_mulboxfill, "i page, i x, i y, i w, i h, i colour", "-",
     "multiplies a rectangle by a colour (32-bit pages)"},
    {"grp_reverse", sys_grp_reverse, "i page, i x, i y, i w, i h", "-", "inverts the colours of a rectangle (32-bit pages)"},
    {"grp_copy", sys_grp_copy, "i source, i x, i y, i w, i h, i dest, [i dx], [i dy]", "-",
     "copies a rectangle between pages, converting formats; alpha pages too when both have one"},
    {"grp_swap", sys_grp_swap, "i source, i x, i y, i w, i h, i dest, [i dx], [i dy]", "-",
     "exchanges two rectangles of pages of the same depth"},
    {"grp_extcopy", sys_grp_extcopy, "i source, i x, i y, i w, i h, i dest, [i dx], [i dy], [i level]", "-",
     "draws a rectangle with the source's transparency and a level (0 = opaque, 255 = nothing)"},
    {"grp_mulcopy", sys_grp_mulcopy, "i source, i x, i y, i w, i h, i dest, [i dx], [i dy]", "-",
     "combines two 8-bit masks: opaque where either is opaque"},
    {"grp_revmulcopy", sys_grp_revmulcopy, "i source, i x, i y, i w, i h, i dest, [i dx], [i dy]", "-",
     "combines two 8-bit masks: transparent where either is transparent"},
};
static_assert(all_names_distinct(kDrawCalls));

} // namespace

std::span<const SysCall> draw_syscalls() {
    return kDrawCalls;
}

} // namespace tavrin
