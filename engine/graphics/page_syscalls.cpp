// Page system calls: creation (blank or from a picture file), release, draw mode, alpha links and
// sizes. Handles that are not pages are reported through the script error report; the call then
// returns its failure value and changes nothing.
#include <algorithm>
#include <string>

#include "engine.h"
#include "graphics/graphics_syscalls.h"
#include "graphics/draw/page_ops.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// The script integer is reinterpreted as unsigned, so -1 becomes 0xFFFFFFFF. Such an id simply
// fails the list lookup.
PageId page_arg(const SysCallContext& c, int k) {
    return static_cast<PageId>(c.arg_int(k));
}

CallStatus push_page(SysCallContext& c, PageId id) {
    return c.push_int(static_cast<int32_t>(id));
}

// --- Creation ------------------------------------------------------------------------------------

// A blank page for page_create and page_create_withalfa: sizes below 1 are reported and become 1.
Page& create_blank(SysCallContext& c, const char* zero_size_message) {
    int32_t w = c.arg_int(0), h = c.arg_int(1);
    // A missing third argument or any nonzero value asks for 32 bits. Only an explicit 0 gives an
    // 8-bit page.
    bool full_colour = !c.has_arg(2) || c.arg_int(2) != 0;
    // One report covers both sizes. Example: w = 0 and h = -4 become a 1 x 1 page with a single
    // error.
    if (w < 1 || h < 1) {
        c.engine.diag.script_error("%s", zero_size_message);
        w = std::max(w, 1);
        h = std::max(h, 1);
    }
    // The result is dereferenced without a check because create_page ends the process when memory
    // runs out.
    return *c.engine.graphics.create_page(w, h, full_colour ? 32 : 8);
}

CallStatus sys_page_create(SysCallContext& c) {
    return push_page(c, create_blank(c, msg::kPageCreateZeroSize).id);
}

CallStatus sys_page_create_withalfa(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    Page& page = create_blank(c, msg::kPageCreateAlfaZeroSize);
    PageId id = page.id;
    // The alpha page is zeroed, and in this engine 0 means opaque, so the new page starts fully
    // visible. owns_alpha makes page_release free it along with the page.
    Page* alpha = g.create_page_8bit(page.width, page.height);
    page.alpha = alpha->id;
    page.owns_alpha = true;
    return push_page(c, id);
}

// The 1 x 1 page that stands for a missing picture: 8-bit for a companion name ("X_").
PageId missing_picture_page(Graphics& g, std::string_view name) {
    // Returning a real page keeps a script running after a missing picture. A companion gets an
    // 8-bit page, so it can still serve as an alpha page.
    return g.create_page(1, 1, PictureLoader::is_companion_name(name) ? 8 : 32)->id;
}

CallStatus sys_page_create_file(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    std::string name(c.arg_text(0));
    auto file = g.pictures.resolve(name);
    if (!file) {
        c.engine.diag.script_error(msg::kPageCreateFileMissing, name.c_str());
        return push_page(c, missing_picture_page(g, name));
    }
    return push_page(c, g.pictures.load_new(*file));
}

// The companion page as an alpha page of `page`: 8-bit and of the page's size. A companion of
// another size or depth is fitted: what it covers is copied (32-bit ones by their red byte), the
// rest is opaque.
PageId fitted_alpha(Graphics& g, PageId companion, const Page& page) {
    Page* alpha = g.pages.find(companion);
    // A companion that already fits is returned as it is and stays in the list as the alpha page.
    if (alpha && alpha->is_8bit && alpha->width == page.width && alpha->height == page.height) return companion;
    // The fitted page starts at 0 (opaque). Whatever the copy below does not cover stays opaque.
    Page* fitted = g.create_page_8bit(page.width, page.height);
    alpha = g.pages.find(companion);
    if (alpha) draw::plain_copy(*alpha, Rect{0, 0, alpha->width, alpha->height}, *fitted, 0, 0);
    // Forced, so the companion is freed even if it is protected. Only the fitted copy stays.
    g.pages.release(companion, true);
    return fitted->id;
}

CallStatus sys_page_create_file_withalfa(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    std::string name(c.arg_text(0));
    auto file = g.pictures.resolve(name);
    if (!file) {
        c.engine.diag.script_error(msg::kPageCreateFileAlfaMissing, name.c_str());
        return push_page(c, missing_picture_page(g, name));
    }
    PageId id = g.pictures.load_new(*file);
    // The companion is looked up from the resolved file's base name, not from the name the script
    // passed.
    std::string companion_name = PictureLoader::base_name(*file) + "_";
    PageId alpha_id = kNoPage;
    if (auto companion = g.pictures.resolve(companion_name)) {
        alpha_id = fitted_alpha(g, g.pictures.load_new(*companion), *g.pages.find(id));
    } else {
        const Page* page = g.pages.find(id);
        // With no companion file, a zeroed 8-bit page of the same size stands in, so the page is
        // fully opaque and still owns an alpha page.
        alpha_id = g.create_page_8bit(page->width, page->height)->id;
    }
    Page* page = g.pages.find(id);
    page->alpha = alpha_id;
    page->owns_alpha = true;
    return push_page(c, id);
}

// --- Release, draw mode, alpha links ---------------------------------------------------------------

CallStatus sys_page_release(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    PageId id = page_arg(c, 0);
    // The checks run in order: first the handle, then the sprite check, because a page that a
    // sprite shows must not be freed. A protected page passes both checks and is then silently
    // kept by release_with_owned_alpha.
    if (!g.pages.is_page(id)) {
        c.engine.diag.script_error("%s", msg::kPageReleaseNoPage);
    } else if (g.page_shown_by_sprite(id)) {
        c.engine.diag.script_error("%s", msg::kPageReleaseShown);
    } else {
        g.pages.release_with_owned_alpha(id);
    }
    // The call pushes 0 in every case, so a script cannot tell from the result whether the page
    // went.
    return c.push_int(0);
}

CallStatus sys_page_drawmode(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    Page* page = g.find_page(page_arg(c, 0));
    int32_t mode = c.arg_int(1);
    if (!page) {
        c.engine.diag.script_error("%s", msg::kPageDrawmodeNoPage);
    } else if (page->is_8bit) {
        c.engine.diag.script_error("%s", msg::kPageDrawmode8Bit);
    } else if (page->draw_mode != mode) {
        page->draw_mode = mode;
        g.mark_dirty(page->id, 0, 0, page->width, page->height);
    }
    return c.push_int(0);
}

CallStatus sys_page_set_antidata(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    Page* page = g.find_page(page_arg(c, 0));
    PageId alpha_id = page_arg(c, 1);
    if (!page) {
        c.engine.diag.script_error("%s", msg::kSetAntidataNoParent);
        return c.push_int(0);
    }
    // Passing 0 detaches, and it skips every check because no alpha page has to exist.
    if (alpha_id != kNoPage) {
        const Page* alpha = g.find_page(alpha_id);
        // The candidate must exist, be 8-bit and match the page's width and height. The first
        // failed condition picks the message.
        const char* problem = !alpha                  ? msg::kSetAntidataNoAlfa
                              : !alpha->is_8bit       ? msg::kSetAntidataNot8Bit
                              : alpha->width != page->width || alpha->height != page->height ? msg::kSetAntidataSize
                                                                                              : nullptr;
        if (problem) {
            c.engine.diag.script_error("%s", problem);
            return c.push_int(0);
        }
    }
    // Setting the alpha page it already has changes nothing (and must not free it).
    if (alpha_id == page->alpha) return c.push_int(0);
    // An owned alpha page is released without force, so a protected one stays in the list. The
    // link is dropped either way, and the new alpha page is always borrowed.
    if (page->owns_alpha) {
        g.pages.release(page->alpha, false);
        page->owns_alpha = false;
    }
    page->alpha = alpha_id;
    return c.push_int(0);
}

CallStatus sys_get_alfapage(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    const Page* page = g.find_page(page_arg(c, 0));
    // A sprite handle stands for the sprite's source page.
    if (!page)
        if (const Sprite* s = c.engine.sprites.find(static_cast<SpriteId>(c.arg_int(0)))) page = g.find_page(s->source);
    if (!page) {
        c.engine.diag.script_error("%s", msg::kGetAlfapageNoPage);
        return c.push_int(0);
    }
    // A link to a page that has since been released reads as 0, not as the stale id.
    return push_page(c, g.pages.is_page(page->alpha) ? page->alpha : kNoPage);
}

// --- Sizes ---------------------------------------------------------------------------------------

CallStatus sys_page_len_x(SysCallContext& c) {
    const Page* page = c.engine.graphics.find_page(page_arg(c, 0));
    if (!page) {
        c.engine.diag.script_error("%s", msg::kPageLenXNoPage);
        return c.push_int(0);
    }
    // Pages made by create_blank are at least 1 wide, but a page made through other paths can
    // report 0. A script cannot tell that apart from the failure value.
    return c.push_int(page->width);
}

CallStatus sys_page_len_y(SysCallContext& c) {
    const Page* page = c.engine.graphics.find_page(page_arg(c, 0));
    if (!page) {
        c.engine.diag.script_error("%s", msg::kPageLenYNoPage);
        return c.push_int(0);
    }
    return c.push_int(page->height);
}

CallStatus sys_page_exist(SysCallContext& c) {
    // Unlike the other calls, an unknown handle is not reported. It is simply answered with 0.
    return c.push_int(c.engine.graphics.pages.is_page(page_arg(c, 0)) ? 1 : 0);
}

// Each entry gives the script name, the handler, the argument signature, the result kind ("-" for
// none) and a description.
constexpr SysCall kPageCalls[] = {
    {"page_create", sys_page_create, "i width, i height, [i full_colour]", "i",
     "a new page cleared to 0: 32-bit, or 8-bit with the grey palette when full_colour is 0"},
    {"page_create_withalfa", sys_page_create_withalfa, "i width, i height, [i full_colour]", "i",
     "as page_create, with an owned 8-bit alpha page cleared to 0 (opaque)"},
    {"page_create_file", sys_page_create_file, "s picture", "i",
     "a new page holding the picture (32-bit, or 8-bit for paletted pictures and companions)"},
    {"page_create_file_withalfa", sys_page_create_file_withalfa, "s picture", "i",
     "as page_create_file, with the picture's companion (name + \"_\") as owned alpha page"},
    {"page_release", sys_page_release, "i page", "-",
     "releases a page and the alpha page it owns; refused while a sprite shows it"},
    {"page_drawmode", sys_page_drawmode, "i page, i mode", "-", "sets how sprite composition draws a 32-bit page"},
    {"page_set_antidata", sys_page_set_antidata, "i page, i alpha_page", "-",
     "attaches a borrowed 8-bit alpha page of the same size (0 detaches)"},
    {"get_alfapage", sys_get_alfapage, "i page", "i", "the alpha page of a page (or of a sprite's page), or 0"},
    {"page_len_x", sys_page_len_x, "i page", "i", "the page's width"},
    {"page_len_y", sys_page_len_y, "i page", "i", "the page's height"},
    {"page_exist", sys_page_exist, "i page", "i", "1 when the handle is a live page"},
};
// Two entries with the same script name are rejected at compile time.
static_assert(all_names_distinct(kPageCalls));

} // namespace

std::span<const SysCall> page_syscalls() {
    return kPageCalls;
}

} // namespace tavrin
