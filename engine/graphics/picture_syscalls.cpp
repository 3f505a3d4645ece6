// Picture system calls: existence and size queries, drawing a picture onto a page, saving a page
// into the picture cache folder, the picture key, and colour values.
#include <algorithm>
#include <string>

#include "common/sjis.h"
#include "engine.h"
#include "graphics/graphics_syscalls.h"
#include "graphics/draw/page_ops.h"
#include "graphics/picture_writer.h"
#include "platform/file_system.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// --- Queries -------------------------------------------------------------------------------------

// pic_len_x / pic_len_y: a missing picture is 1 in distribution mode; in development mode it is
// reported until it can be found (Cancel ends the process).
CallStatus picture_length(SysCallContext& c, bool height, const char* missing_message) {
    Graphics& g = c.engine.graphics;
    std::string name(c.arg_text(0));
    std::optional<std::string> file;
    while (!(file = g.pictures.resolve(name))) {
        if (c.engine.resource_mode == ResourceMode::Distribution) return c.push_int(1);
        c.engine.diag.script_error(missing_message, name.c_str());
    }
    int32_t w = 0, h = 0;
    g.pictures.picture_size(*file, w, h);
    return c.push_int(height ? h : w);
}

CallStatus sys_pic_len_x(SysCallContext& c) {
    return picture_length(c, false, msg::kPicLenXMissing);
}

CallStatus sys_pic_len_y(SysCallContext& c) {
    return picture_length(c, true, msg::kPicLenYMissing);
}

CallStatus sys_pic_exist(SysCallContext& c) {
    return c.push_int(c.engine.graphics.pictures.resolve(c.arg_text(0)) ? 1 : 0);
}

// --- Drawing a picture onto a page -----------------------------------------------------------------

CallStatus sys_pic_unpack(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    PageId page_id = static_cast<PageId>(c.arg_int(0));
    std::string name(c.arg_text(1));
    int32_t x = c.has_arg(2) ? c.arg_int(2) : 0;
    int32_t y = c.has_arg(3) ? c.arg_int(3) : 0;
    if (!g.pages.is_page(page_id)) {
        c.engine.diag.script_error("%s", msg::kPicUnpackNoPage);
        return c.push_int(0);
    }
    auto file = g.pictures.resolve(name);
    if (!file) {
        c.engine.diag.script_error(msg::kPicUnpackMissing, name.c_str());
        return c.push_int(0);
    }
    if (g.pages.find(page_id)->is_8bit && g.pictures.is_full_colour(*file)) {
        c.engine.diag.script_error(msg::kPicUnpackTo8Bit, file->c_str());
        return c.push_int(0);
    }

    auto companion = g.pictures.resolve(PictureLoader::base_name(*file) + "_");
    PageId picture_id = g.pictures.obtain(*file);
    PageId companion_id = companion ? g.pictures.obtain(*companion) : kNoPage;
    if (!g.pages.is_page(picture_id)) {
        // Storing the companion in a small cache pushed the picture out of it: take both as
        // pages of our own instead.
        g.pages.release(companion_id, false);
        picture_id = g.pictures.load_new(*file);
        companion_id = companion ? g.pictures.load_new(*companion) : kNoPage;
    }
    if (const Page* companion_page = g.pages.find(companion_id); companion_page && !companion_page->is_8bit) {
        g.pages.release(companion_id, false);
        companion_id = kNoPage;
    }
    // The picture's transparency, keyed at level 0 onto a full-colour page; a companion of another
    // size than the picture counts as opaque where it does not reach.
    PageId alpha_id = g.pages.find(page_id)->bits_per_pixel == 32 ? companion_id : kNoPage;
    PageId fitted_id = kNoPage;
    if (const Page* alpha = g.pages.find(alpha_id)) {
        const Page* picture = g.pages.find(picture_id);
        if (alpha->width != picture->width || alpha->height != picture->height) {
            int32_t w = picture->width, h = picture->height;
            fitted_id = g.create_page_8bit(w, h)->id; // cleared: opaque
            alpha = g.pages.find(alpha_id);           // creating a page may move the others
            draw::plain_copy(*alpha, Rect{0, 0, alpha->width, alpha->height}, *g.pages.find(fitted_id), 0, 0);
            alpha_id = fitted_id;
        }
    }
    const Page* picture = g.pages.find(picture_id);
    Page* page = g.pages.find(page_id);
    Rect src{0, 0, picture->width, picture->height};
    Rect changed = alpha_id != kNoPage ? draw::alpha_keyed_copy(*picture, *g.pages.find(alpha_id), src, *page,
                                                                g.pages.find(page->alpha), x, y, 0)
                                       : draw::plain_copy(*picture, src, *page, x, y);
    if (changed.w > 0 && changed.h > 0) g.mark_dirty(page_id, changed.x, changed.y, changed.w, changed.h);
    g.pages.release(fitted_id, true);
    g.pages.release(picture_id, false);
    g.pages.release(companion_id, false);
    return c.push_int(0);
}

// --- The picture cache folder ------------------------------------------------------------------------

// A page name may not leave the cache folder: no folder parts, not "." or "..".
bool valid_cache_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return sjis::find_char(name, '/') == std::string_view::npos && sjis::find_char(name, '\\') == std::string_view::npos;
}

CallStatus sys_pic_cache_save(SysCallContext& c) {
    Engine& e = c.engine;
    const Page* page = e.graphics.find_page(static_cast<PageId>(c.arg_int(0)));
    std::string name(c.arg_text(1));
    if (!page) {
        e.diag.script_error("%s", msg::kPicCacheSaveNoPage);
        return c.push_int(0);
    }
    if (page->bits_per_pixel != 32) {
        e.diag.script_error("%s", msg::kPicCacheSave8Bit);
        return c.push_int(0);
    }
    if (!valid_cache_name(name)) {
        e.diag.script_error(msg::kPicCacheSaveBadName, name.c_str());
        return c.push_int(0);
    }
    std::string folder = e.environment.text(EnvText::CacheFolder);
    std::string folder_path = e.resources.root() + folder;
    fs::create_directories(folder_path);
    std::string file_name = sjis::find_char(name, '.') == std::string_view::npos ? name + ".rct" : name;
    if (!write_rct_file(*page, folder_path + "/" + file_name)) e.diag.error_box("%s", msg::kWriteFailed);
    // Mounted again so that the new file is found by name at once.
    e.resources.mount(folder);
    return c.push_int(0);
}

CallStatus sys_pic_set_key(SysCallContext& c) {
    c.engine.graphics.pictures.set_key(c.arg_text(0));
    return c.push_int(0);
}

// --- Colour values -----------------------------------------------------------------------------------

uint32_t component(const SysCallContext& c, int k) {
    return static_cast<uint32_t>(std::clamp(c.arg_int(k), 0, 255));
}

CallStatus sys_rgb(SysCallContext& c) {
    return c.push_int(static_cast<int32_t>(component(c, 0) | component(c, 1) << 8 | component(c, 2) << 16));
}

CallStatus sys_rgba(SysCallContext& c) {
    return c.push_int(
        static_cast<int32_t>(component(c, 0) | component(c, 1) << 8 | component(c, 2) << 16 | component(c, 3) << 24));
}

constexpr SysCall kPictureCalls[] = {
    {"pic_len_x", sys_pic_len_x, "s picture", "i", "the picture's width, read from its header"},
    {"pic_len_y", sys_pic_len_y, "s picture", "i", "the picture's height, read from its header"},
    {"pic_exist", sys_pic_exist, "s picture", "i", "1 when the picture name resolves to a file or a companion"},
    {"pic_unpack", sys_pic_unpack, "i page, s picture, [i x], [i y]", "-",
     "draws a picture onto a page at (x, y), through its companion's transparency when it has one"},
    {"pic_cache_save", sys_pic_cache_save, "i page, s name", "-",
     "saves a 32-bit page as an RCT file in the picture cache folder (CACHEFOLDER)"},
    {"pic_set_key", sys_pic_set_key, "s key", "-", "sets the key of scrambled RCT pictures"},
    {"rgb", sys_rgb, "i red, i green, i blue", "i", "a colour value, each component held to 0..255"},
    {"rgba", sys_rgba, "i red, i green, i blue, i fourth", "i", "a colour value with a fourth component"},
};
static_assert(all_names_distinct(kPictureCalls));

} // namespace

std::span<const SysCall> picture_syscalls() {
    return kPictureCalls;
}

} // namespace tavrin
