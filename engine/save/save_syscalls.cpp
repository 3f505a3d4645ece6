// The system calls of saved games, thumbnails, seen names and read marks.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine.h"
#include "config/sjis_cut.h"
#include "platform/file_system.h"
#include "save/byte_io.h"
#include "save/saves.h"
#include "save/thumbnail.h"
#include "script/object_file.h"
#include "script/read_marks.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// The first `size` bytes of a file (fewer when it is shorter); nullopt when it cannot be opened.
// The buffer is sized by the file, not by the request: a thumbnail read asks for up to 64 MiB.
std::optional<std::string> read_head(const std::string& path, size_t size) {
    // Gives nullopt only when the open fails. An unknown file size reads zero bytes and gives an
    // empty string, not nullopt.
    FilePtr f = fs::open_file(path, "rb");
    if (!f) return std::nullopt;
    std::optional<int64_t> file_size = fs::file_size(path);
    if (file_size) size = std::min(size, static_cast<size_t>(std::max<int64_t>(*file_size, 0)));
    else size = 0;
    std::string bytes(size, '\0');
    // The string shrinks to what fread returned, so a file that shrinks between the size query and
    // the read gives only the bytes actually read.
    bytes.resize(std::fread(bytes.data(), 1, size, f.get()));
    return bytes;
}

// Slots 0..9999. Delete and copy refuse any other target, so neither call deletes or overwrites
// the last slot or a quick ring file.
bool numbered_slot(int32_t slot) { return slot >= 0 && slot <= 9999; }

// The first letter of format_kind picks the order: 's' puts the year first, anything else puts the
// month first. tm_year % 100 keeps two digits (tm_year 124 prints 24), and tm_mon 0 prints 01.
std::string local_time_text(std::time_t when, const char* format_kind) {
    std::tm t{};
    localtime_r(&when, &t);
    char text[64];
    if (format_kind[0] == 's') // save_date$: year % 100, month, day, hour, minute, second
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
    else // date_time$: the C library's date ("MM/DD/YY") and time ("HH:MM:SS"), joined by a blank
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100,
                      t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// --- Snapshot, save and load ----------------------------------------------------------------

CallStatus sys_save_point(SysCallContext& c) {
    // Without an argument a null comment is passed, so the comment stored by an earlier save point
    // is kept. The call always pushes 0.
    std::string comment;
    if (c.has_arg(0)) comment = std::string(c.arg_text(0));
    c.engine.saves.save_point(c.has_arg(0) ? &comment : nullptr, &c.thread);
    return c.push_int(0);
}

CallStatus sys_save(SysCallContext& c) {
    // Saves::slot_path maps the slot to its file. The write's result is not passed on to the
    // script, which always gets 0.
    c.engine.saves.save_slot(c.arg_int(0));
    return c.push_int(0);
}

CallStatus sys_load(SysCallContext& c) {
    int32_t slot = c.arg_int(0);
    // A damaged file is refused like a missing one, and the game goes on.
    if (c.engine.saves.request_load_slot(slot) != Saves::LoadStatus::Requested) return c.push_int(-1);
    // Both flags hand control back to the main loop. The checked file waits in Saves until
    // carry_out_load, so nothing of the current game changes before that.
    c.vm.load_requested = true;
    c.vm.yield = kYieldLoadGame;
    return c.push_int(0);
}

CallStatus sys_save_delete(SysCallContext& c) {
    int32_t slot = c.arg_int(0);
    // Pushes -1 whether or not a file was removed, and also for slots outside 0..9999.
    if (numbered_slot(slot)) fs::remove_file(c.engine.saves.slot_path(slot));
    return c.push_int(-1);
}

CallStatus sys_save_copy(SysCallContext& c) {
    Saves& saves = c.engine.saves;
    int32_t from = c.arg_int(0), to = c.arg_int(1);
    if (!numbered_slot(to)) return c.push_int(-1);
    std::string source = saves.slot_path(from), target = saves.slot_path(to);
    // The destination is replaced only when the source could be read: a missing source leaves it.
    std::optional<std::string> bytes = fs::read_whole_file(source);
    // The source's modification time is read so the copy keeps the source's date. A missing time
    // lets the write's own date stand.
    std::optional<int64_t> time = fs::modification_time_100ns(source);
    // A copy onto itself is refused before any write, so a slot is never rewritten from its own
    // bytes.
    if (!bytes || source == target) return c.push_int(-1);
    saves.write_slot_file(target, *bytes, time);
    return c.push_int(-1);
}

CallStatus sys_save_comment(SysCallContext& c) {
    // 528 bytes cover the 16-byte magic and the 512-byte comment field, which is all that
    // save_comment_of reads.
    std::optional<std::string> head = read_head(c.engine.saves.slot_path(c.arg_int(0)), save_format::kInnermostFrameOffset);
    if (!head || !has_save_magic(*head)) return c.push_string("");
    return c.push_string(save_comment_of(*head));
}

CallStatus sys_save_set_comment(SysCallContext& c) {
    Saves& saves = c.engine.saves;
    std::string path = saves.slot_path(c.arg_int(0));
    std::optional<std::string> bytes = fs::read_whole_file(path);
    std::optional<int64_t> time = fs::modification_time_100ns(path);
    // The whole file is rewritten, so it must be read in full, carry the magic and hold at least
    // the 42336-byte fixed block. A file whose date cannot be read is left alone, because the
    // rewrite could not give the date back.
    if (!bytes || !time || bytes->size() < save_format::kFixedSize || !has_save_magic(*bytes)) return c.push_int(0);
    std::string comment(c.arg_text(1));
    // Cut to 511 bytes so the 512-byte field keeps room for a terminating zero.
    config_text::cut_to(comment, save_format::kCommentSize - 1);
    save_io::put_text(*bytes, save_format::kCommentOffset, comment, save_format::kCommentSize);
    // The date shown for the slot stays that of the save.
    saves.write_slot_file(path, *bytes, time);
    return c.push_int(0);
}

CallStatus sys_save_date(SysCallContext& c) {
    std::string path = c.engine.saves.slot_path(c.arg_int(0));
    // Only the 16 magic bytes are read to tell a save file from any other file. The date itself
    // comes from the file system.
    std::optional<std::string> head = read_head(path, sizeof save_format::kMagic);
    std::optional<int64_t> time = fs::modification_time_100ns(path);
    if (!head || !has_save_magic(*head) || !time) return c.push_string("");
    // Dividing the 100 ns count by 10'000'000 gives whole seconds for time_t.
    return c.push_string(local_time_text(static_cast<std::time_t>(*time / 10'000'000), "save"));
}

CallStatus sys_date_time(SysCallContext& c) {
    return c.push_string(local_time_text(std::time(nullptr), "date"));
}

// --- Flags --------------------------------------------------------------------------------------

CallStatus sys_save_enable(SysCallContext& c) {
    c.engine.saves.saving_enabled = true;
    return c.push_int(0);
}

CallStatus sys_save_disable(SysCallContext& c) {
    // The earlier state is pushed as 1 or 0 before the flag is cleared.
    bool before = c.engine.saves.saving_enabled;
    c.engine.saves.saving_enabled = false;
    return c.push_int(before ? 1 : 0);
}

CallStatus sys_snapshot_enable(SysCallContext& c) {
    c.engine.saves.snapshots_enabled = true;
    return c.push_int(0);
}

CallStatus sys_snapshot_disable(SysCallContext& c) {
    bool before = c.engine.saves.snapshots_enabled;
    c.engine.saves.snapshots_enabled = false;
    return c.push_int(before ? 1 : 0);
}

// --- Thumbnails ---------------------------------------------------------------------------------

CallStatus sys_save_thumbnail_make(SysCallContext& c) {
    Saves& saves = c.engine.saves;
    int32_t w = c.arg_int(0), h = c.arg_int(1);
    PageId id = c.has_arg(2) ? static_cast<PageId>(c.arg_int(2)) : c.engine.sprites.screen();
    // Sizes outside 1..4096 clear the thumbnail, so the next save writes a width and height of 0.
    if (w < 1 || h < 1 || w > static_cast<int32_t>(save_format::kMaxThumbnailSide) ||
        h > static_cast<int32_t>(save_format::kMaxThumbnailSide)) {
        saves.thumbnail = Thumbnail{};
        return c.push_int(0);
    }
    const Page* page = c.engine.graphics.find_page(id);
    // A missing page gives a black thumbnail of the size asked for.
    saves.thumbnail = page ? make_thumbnail_of(*page, w, h) : Thumbnail{};
    // An empty result, from a missing page or a failed make, is filled with zeros at the requested
    // size: 160 x 120 gives 76800 bytes of black.
    if (saves.thumbnail.empty()) {
        saves.thumbnail.width = w;
        saves.thumbnail.height = h;
        saves.thumbnail.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    }
    return c.push_int(0);
}

// Pushes -1 when the page is missing or draw_thumbnail fails. Only a non-empty drawn rectangle is
// marked dirty, so a thumbnail placed wholly off the page refreshes nothing.
CallStatus draw_onto_page(SysCallContext& c, const Thumbnail& t, PageId id, int32_t x, int32_t y) {
    Page* page = c.engine.graphics.find_page(id);
    Rect drawn;
    if (!page || !draw_thumbnail(t, *page, x, y, drawn)) return c.push_int(-1);
    if (!drawn.empty()) c.engine.graphics.mark_dirty(id, drawn.x, drawn.y, drawn.w, drawn.h);
    return c.push_int(0);
}

CallStatus sys_save_thumbnail_draw(SysCallContext& c) {
    return draw_onto_page(c, c.engine.saves.thumbnail, static_cast<PageId>(c.arg_int(0)), c.arg_int(1), c.arg_int(2));
}

CallStatus sys_save_thumbnail_load(SysCallContext& c) {
    using namespace save_format;
    // The read is capped at the fixed block plus the largest allowed thumbnail, 42336 + 4096 x
    // 4096 x 4 bytes. The frames and pools after the thumbnail are not needed.
    std::optional<std::string> bytes = read_head(c.engine.saves.slot_path(c.arg_int(0)),
                                                 kFixedSize + size_t{kMaxThumbnailSide} * kMaxThumbnailSide * 4);
    if (!bytes || bytes->size() < kFixedSize || !has_save_magic(*bytes)) return c.push_int(-1);
    uint32_t w = save_io::get32(*bytes, kThumbWidthOffset), h = save_io::get32(*bytes, kThumbHeightOffset);
    // Width and height are checked against the same limits as a made thumbnail before they size
    // any buffer.
    if (w == 0 || h == 0 || w > kMaxThumbnailSide || h > kMaxThumbnailSide) return c.push_int(-1);
    size_t size = size_t{w} * h * 4;
    // bytes->size() is at least kFixedSize here, so the subtraction stays non-negative. A 160 x
    // 120 thumbnail needs 76800 bytes after the fixed block.
    if (bytes->size() - kFixedSize < size) return c.push_int(-1);
    Thumbnail t;
    t.width = static_cast<int32_t>(w);
    t.height = static_cast<int32_t>(h);
    t.pixels.assign(bytes->begin() + kFixedSize, bytes->begin() + static_cast<std::ptrdiff_t>(kFixedSize + size));
    return draw_onto_page(c, t, static_cast<PageId>(c.arg_int(1)), c.arg_int(2), c.arg_int(3));
}

CallStatus sys_make_thumbnail(SysCallContext& c) {
    Graphics& g = c.engine.graphics;
    PageId src_id = static_cast<PageId>(c.arg_int(0)), dst_id = static_cast<PageId>(c.arg_int(5));
    Page* src = g.find_page(src_id);
    Page* dst = g.find_page(dst_id);
    if (!src || !dst) {
        c.engine.diag.script_error("%s", msg::kMakeThumbnailNoPage);
        return c.push_int(0);
    }
    // The filter and the destination offset below take 4 bytes per pixel on both pages.
    if (src->bits_per_pixel != 32 || dst->bits_per_pixel != 32) {
        c.engine.diag.script_error("%s", msg::kMakeThumbnailDepth);
        return c.push_int(0);
    }
    Rect from{c.arg_int(1), c.arg_int(2), c.arg_int(3), c.arg_int(4)};
    Rect to{c.arg_int(6), c.arg_int(7), c.arg_int(8), c.arg_int(9)};
    // Samples are read inside the source rectangle, so it is first cut to the page.
    if (!clip_rect(*src, from) || to.empty()) return c.push_int(0);
    Rect visible = to;
    if (!clip_rect(*dst, visible)) return c.push_int(0);
    // window is the visible part in the destination rectangle's own coordinates. to = {-10, 0,
    // 100, 50} cut at the page's left edge gives visible {0, 0, 90, 50} and window {10, 0, 90,
    // 50}, so the scale stays that of the full to.w x to.h.
    Rect window{visible.x - to.x, visible.y - to.y, visible.w, visible.h};
    thumbnail_filter(*src, from.x, from.y, from.w, from.h, to.w, to.h, window,
                     dst->row(visible.y) + static_cast<size_t>(visible.x) * 4, dst->stride);
    g.mark_dirty(dst_id, visible.x, visible.y, visible.w, visible.h);
    return c.push_int(0);
}

// --- Seen names and read marks ----------------------------------------------------------------

CallStatus sys_seen_register(SysCallContext& c) {
    return c.push_int(seen_register(c.engine.saves.seen(), c.arg_text(0)));
}

CallStatus sys_seen_query(SysCallContext& c) {
    return c.push_int(seen_query(c.engine.saves.seen(), c.arg_text(0)) ? 1 : 0);
}

CallStatus sys_is_read(SysCallContext& c) {
    const ReadMarkList& list = c.vm.objects.read_marks();
    // The argument is turned into the name under which objects are stored before the lookup. Any
    // count above zero gives 1.
    return c.push_int(list.count(stored_object_name(c.arg_text(0))) ? 1 : 0);
}

constexpr SysCall kSaveCalls[] = {
    {"save_point", sys_save_point, "[s comment]", "-",
     "keeps the comment (511 bytes) and, while saving and snapshots are allowed, takes the snapshot"},
    {"save", sys_save, "i slot", "-", "writes the snapshot to the slot's file while saving is allowed"},
    {"load", sys_load, "i slot", "i",
     "asks for the slot to be loaded when control returns to the main loop; -1 when missing or damaged"},
    {"save_delete", sys_save_delete, "i slot", "i", "deletes the file of a slot 0..9999; -1"},
    {"save_copy", sys_save_copy, "i from, i to", "i",
     "copies a slot's file to slot 0..9999 with the source's date; -1"},
    {"save_comment$", sys_save_comment, "i slot", "s", "the comment of the slot's file; empty when none"},
    {"save_set_comment", sys_save_set_comment, "i slot, s text", "-",
     "replaces the comment of an existing slot file, keeping its date"},
    {"save_date$", sys_save_date, "i slot", "s", "the slot file's date, \"YY/MM/DD hh:mm:ss\"; empty when none"},
    {"save_thumbnail_make", sys_save_thumbnail_make, "i width, i height, [i page]", "-",
     "the thumbnail of the next save, from the page or the screen page (0 x 0: none)"},
    {"save_thumbnail_draw", sys_save_thumbnail_draw, "i page, i x, i y", "i",
     "copies the current thumbnail onto the page; -1 when there is none"},
    {"save_thumbnail_load", sys_save_thumbnail_load, "i slot, i page, i x, i y", "i",
     "copies the thumbnail of a slot's file onto the page; -1 when there is none"},
    {"make_thumbnail", sys_make_thumbnail, "i src, i x, i y, i w, i h, i dst, i dx, i dy, i dw, i dh", "-",
     "scales a rectangle of a 32-bit page into one of another with the thumbnail filter"},
    {"date_time$", sys_date_time, "", "s", "the local date and time, \"MM/DD/YY hh:mm:ss\""},
    {"save_enable", sys_save_enable, "", "-", "allows saving"},
    {"save_disable", sys_save_disable, "", "i", "forbids saving; 1 when it was allowed"},
    {"snapshot_enable", sys_snapshot_enable, "", "-", "allows snapshots at save points"},
    {"snapshot_disable", sys_snapshot_disable, "", "i", "forbids snapshots; 1 when they were allowed"},
    {"seen_register", sys_seen_register, "s name", "i",
     "records a name (extension cut, case folded) as seen; -1 when the table is full"},
    {"seen_query", sys_seen_query, "s name", "i", "1 when the name was recorded as seen"},
    {"is_read", sys_is_read, "s file", "i", "1 when the script object of that file name has read marks"},
};
// Two calls with the same name fail at compile time, and adding or removing a call means updating
// the count.
static_assert(all_names_distinct(kSaveCalls));
static_assert(std::size(kSaveCalls) == 20);

} // namespace

// The span refers to the static table, so it stays valid for the whole program.
std::span<const SysCall> save_syscalls() {
    return kSaveCalls;
}

} // namespace tavrin
