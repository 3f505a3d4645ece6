// The sprite system calls: creation, release, order, hiding, paste; the move, frame-animation
// and transparency programs with their waits; the screen calls. A handle that is not a live
// sprite is reported with the call's own message and the call pushes 0.
#include <algorithm>
#include <string>

#include "engine.h"
#include "graphics/draw/page_ops.h"
#include "script/syscall_table_check.h"
#include "sprite/sprite_motion.h"
#include "sprite/sprites.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// =============================================================================================
// [SECTION] Helpers
// =============================================================================================

Sprite* sprite_arg(SysCallContext& c, int k, const char* missing_message) {
    // The handle is looked up among live sprites. The report is made only when a message is given.
    Sprite* s = c.engine.sprites.find(static_cast<SpriteId>(c.arg_int(k)));
    if (!s && missing_message) c.engine.diag.script_error("%s", missing_message);
    return s;
}

CallStatus push_sprite(SysCallContext& c, SpriteId id) { return c.push_int(static_cast<int32_t>(id)); }

// A sprite turns rotatable: from now on it is drawn from its rotation buffer, so the area it
// covered as a plain rectangle is redrawn.
void make_rotatable(Sprites& sprites, Sprite& s) {
    // Calling this on a sprite that is already rotatable changes nothing.
    if (s.rotation.rotatable) return;
    // The area is marked before the flag flips, while the sprite is still drawn as a plain
    // rectangle.
    sprites.mark_sprite_area(s);
    s.rotation.rotatable = true;
    // A build_time of 0 makes Sprites::advance build the rotation buffer on the next advance.
    s.rotation.build_time = 0;
}


// The rectangle and destination of sprite_create and sprite_create_file, arguments 1 to 5.
// Returns false (after the report) when the destination page is not a page.
bool creation_geometry(SysCallContext& c, const Page& page, const char* count_message, Rect& rect, PageId& dest) {
    Sprites& sprites = c.engine.sprites;
    int argc = c.argc();
    // A wrong argument count is reported, but the call goes on with what it has.
    if (argc != 1 && argc != 5 && argc != 6) c.engine.diag.script_error("%s", count_message);
    // Fewer than five arguments take the whole page, so two to four arguments act like one.
    rect = argc >= 5 ? Rect{c.arg_int(1), c.arg_int(2), c.arg_int(3), c.arg_int(4)} : Rect{0, 0, page.width, page.height};
    // The screen page is ensured first because it is the default destination.
    sprites.ensure_screen();
    dest = sprites.screen();
    if (argc >= 6) {
        dest = static_cast<PageId>(c.arg_int(5));
        // An explicit destination must be an existing page, otherwise creation is refused.
        if (!c.engine.graphics.pages.is_page(dest)) {
            c.engine.diag.script_error("%s", msg::kSpriteCreateNoTarget);
            return false;
        }
    }
    // A zero or negative size is reported and raised to 1 pixel, so the sprite is still created.
    if (rect.w < 1 || rect.h < 1) {
        c.engine.diag.script_error("%s", msg::kSpriteCreateZeroSize);
        rect.w = std::max(rect.w, 1);
        rect.h = std::max(rect.h, 1);
    }
    return true;
}

// =============================================================================================
// [SECTION] Creation and release
// =============================================================================================

CallStatus sys_sprite_create(SysCallContext& c) {
    Page* page = c.engine.graphics.find_page(static_cast<PageId>(c.arg_int(0)));
    if (!page) {
        c.engine.diag.script_error("%s", msg::kSpriteCreateNoPage);
        return c.push_int(0);
    }
    Rect rect;
    PageId dest;
    if (!creation_geometry(c, *page, msg::kSpriteCreateArgCount, rect, dest)) return c.push_int(0);
    return push_sprite(c, c.engine.sprites.create(page->id, rect, dest).id);
}

CallStatus sys_sprite_create_rotatable(SysCallContext& c) {
    // The base call pushes its own result, and the new sprite is read back from the top of the
    // stack. When that value names no live sprite, nothing more happens.
    sys_sprite_create(c);
    // The base call's result stands; a sprite it made becomes rotatable.
    if (Sprite* s = c.engine.sprites.find(static_cast<SpriteId>(c.thread.stack[c.thread.top() - 1].as_int())))
        make_rotatable(c.engine.sprites, *s);
    // The call returns Done without a push, since the base call's push already stands.
    return CallStatus::Done;
}

CallStatus sys_sprite_create_file(SysCallContext& c) {
    Engine& e = c.engine;
    Graphics& g = e.graphics;
    std::string name(c.arg_text(0));
    PageId page_id = kNoPage;
    // The picture is looked up until it resolves or distribution mode takes the blank page instead
    // of the report.
    for (;;) {
        if (auto file = g.pictures.resolve(name)) {
            page_id = g.pictures.load_new(*file);
            // The resolved file name replaces the given one, so the companion is looked for beside
            // the file actually loaded.
            name = *file;
            break;
        }
        if (e.diag.distribution_mode()) { // the report is off: a blank stand-in
            // The blank page is 1×1, with 8 bits per pixel for a companion name and 32 otherwise.
            page_id = g.create_page(1, 1, PictureLoader::is_companion_name(name) ? 8 : 32)->id;
            break;
        }
        e.diag.script_error(msg::kSpriteFileMissing, name.c_str()); // Retry looks again
    }
    Page* page = g.find_page(page_id);
    Rect rect;
    PageId dest;
    // When the geometry is refused, the page this call loaded is released before 0 is pushed.
    if (!creation_geometry(c, *page, msg::kSpriteFileArgCount, rect, dest)) {
        g.pages.release(page_id, true);
        return c.push_int(0);
    }
    // The companion's name is the picture's base name followed by an underscore.
    std::string companion_name = PictureLoader::base_name(name) + "_";
    if (auto companion = g.pictures.resolve(companion_name)) {
        PageId alpha_id = g.pictures.load_new(*companion);
        const Page* alpha = g.find_page(alpha_id);
        // The picture page is looked up again after the alpha page is loaded, not carried over
        // from before.
        page = g.find_page(page_id);
        const char* problem = nullptr;
        // The companion must be 8 bits per pixel and exactly the picture's size. A failed load
        // also counts as not 8-bit.
        if (!alpha || alpha->bits_per_pixel != 8) problem = "8bit";
        else if (alpha->width != page->width || alpha->height != page->height) problem = "size";
        if (problem) {
            // The first character of the problem string selects the message.
            if (problem[0] == '8') e.diag.script_error(msg::kSpriteFileNot8Bit, companion->c_str());
            else e.diag.script_error("%s", msg::kSpriteFileSizeMismatch);
            // Both pages this call loaded are released and 0 is pushed.
            g.pages.release(alpha_id, true);
            g.pages.release(page_id, true);
            return c.push_int(0);
        }
        // The picture page takes the companion as its alpha page and owns it.
        page->alpha = alpha_id;
        page->owns_alpha = true;
    }
    Sprite& s = e.sprites.create(page_id, rect, dest);
    // The sprite owns the page it was made from, the same flag sprite_page_auto_release sets.
    s.owns_page = true;
    return push_sprite(c, s.id);
}

CallStatus sys_sprite_create_file_rotatable(SysCallContext& c) {
    sys_sprite_create_file(c);
    Engine& e = c.engine;
    // The new sprite is read back from the stack, as in sys_sprite_create_rotatable.
    Sprite* s = e.sprites.find(static_cast<SpriteId>(c.thread.stack[c.thread.top() - 1].as_int()));
    if (!s) return CallStatus::Done;
    make_rotatable(e.sprites, *s);
    Page* page = e.graphics.find_page(s->source);
    // A picture with no companion gets a new 8-bit alpha page of its own size.
    if (page && page->alpha == kNoPage) {
        int32_t w = page->width, h = page->height;
        PageId alpha = e.graphics.create_page_8bit(w, h)->id;
        // The source page is looked up again after create_page_8bit.
        page = e.graphics.find_page(s->source);
        page->alpha = alpha;
        page->owns_alpha = true;
    }
    return CallStatus::Done;
}

CallStatus sys_sprite_clip(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteClipMissing);
    if (!s) return c.push_int(0);
    // The shown rectangle is set directly. A size below 1 is reported but kept as given, unlike at
    // creation.
    s->source_x = c.arg_int(1);
    s->source_y = c.arg_int(2);
    s->width = c.arg_int(3);
    s->height = c.arg_int(4);
    if (s->width < 1 || s->height < 1) c.engine.diag.script_error("%s", msg::kSpriteCreateZeroSize);
    c.engine.sprites.mark_sprite_area(*s);
    return c.push_int(0);
}

CallStatus sys_sprite_paste(SysCallContext& c) {
    Engine& e = c.engine;
    Sprite* s = sprite_arg(c, 0, msg::kSpritePasteMissing);
    if (!s) return c.push_int(0);
    Page* page = e.graphics.find_page(static_cast<PageId>(c.arg_int(1)));
    if (!page) {
        e.diag.script_error("%s", msg::kSpritePasteNoPage);
        return c.push_int(0);
    }
    // The move is brought up to the clock first, so the paste uses the current position, including
    // a pending jump.
    advance_move(e.sprites, *s, e.script.clock.now());
    int32_t x = s->x, y = s->y;
    // Both coordinates are needed; with three arguments the sprite's own position is used.
    if (c.argc() >= 4) {
        x = c.arg_int(2);
        y = c.arg_int(3);
    }
    e.sprites.paste(*s, *page, x, y);
    return c.push_int(0);
}

CallStatus sys_sprite_release(SysCallContext& c) {
    // An unknown handle is reported, nothing is released and 0 is pushed.
    if (Sprite* s = sprite_arg(c, 0, msg::kSpriteReleaseMissing)) c.engine.sprites.release(*s);
    return c.push_int(0);
}

CallStatus sys_sprite_page_auto_release(SysCallContext& c) {
    if (Sprite* s = sprite_arg(c, 0, msg::kSpriteAutoReleaseMissing)) s->owns_page = true;
    return c.push_int(0);
}

// =============================================================================================
// [SECTION] Hiding and order
// =============================================================================================

void pop_one(Sprites& sprites, Sprite& s) {
    // A hidden sprite has a negative counter, one lower per push. Each pop adds one, and on
    // reaching 0 the counter is held at 0 and the area is marked, so extra pops never make it
    // positive. Example: two pushes give −2; the first pop gives −1 (still hidden), the second 0.
    if (++s.hide_counter >= 0) {
        s.hide_counter = 0;
        sprites.mark_sprite_area(s);
    }
}

CallStatus sys_sprite_push(SysCallContext& c) {
    Sprites& sprites = c.engine.sprites;
    if (c.argc() == 0) {
        // Without an argument, every sprite in the list is pushed.
        for (Sprite* s = sprites.head(); s; s = s->next) --s->hide_counter;
    } else if (Sprite* s = sprite_arg(c, 0, msg::kSpritePushMissing)) {
        --s->hide_counter;
    }
    return c.push_int(0);
}

CallStatus sys_sprite_pop(SysCallContext& c) {
    Sprites& sprites = c.engine.sprites;
    if (c.argc() == 0) {
        for (Sprite* s = sprites.head(); s; s = s->next) pop_one(sprites, *s);
    } else if (Sprite* s = sprite_arg(c, 0, msg::kSpritePopMissing)) {
        pop_one(sprites, *s);
    }
    return c.push_int(0);
}

enum class Placing { High, Low, HighSingle, LowSingle };

// Moves s within the drawing list, relative to the optional reference r.
CallStatus priority(SysCallContext& c, Placing how, const char* missing1, const char* missing2) {
    Sprites& sprites = c.engine.sprites;
    Sprite* s = sprite_arg(c, 0, missing1);
    if (!s) return c.push_int(0);
    Sprite* r = nullptr;
    if (c.argc() >= 2) {
        r = sprite_arg(c, 1, missing2);
        // A second handle that is not a live sprite ends the call after its own report.
        if (!r) return c.push_int(0);
    }
    if (r == s) { // placing a sprite next to itself leaves the list as it is
        sprites.mark_sprite_area(*s);
        return c.push_int(0);
    }
    // s leaves the list before it is placed again, so it is never linked twice.
    sprites.unlink(*s);
    if (!r) {
        if (how == Placing::High || how == Placing::HighSingle) sprites.insert_below(*s, nullptr);
        else sprites.insert_above(*s, nullptr);
    } else {
        Sprite* at = r;
        // High walks from ref toward previous while the group stays the same, and Low walks toward
        // next, so s lands beyond the whole run of ref's group. The single variants place s next
        // to ref itself.
        if (how == Placing::High)
            while (at->previous && at->previous->group == at->group) at = at->previous;
        if (how == Placing::Low)
            while (at->next && at->next->group == at->group) at = at->next;
        if (how == Placing::High || how == Placing::HighSingle) sprites.insert_above(*s, at);
        else sprites.insert_below(*s, at);
        // s joins ref's group; without a ref its group is kept.
        s->group = r->group;
    }
    sprites.mark_sprite_area(*s);
    return c.push_int(0);
}

CallStatus sys_sprite_priority_high(SysCallContext& c) {
    return priority(c, Placing::High, msg::kSpriteHighMissing1, msg::kSpriteHighMissing2);
}
CallStatus sys_sprite_priority_low(SysCallContext& c) {
    return priority(c, Placing::Low, msg::kSpriteLowMissing1, msg::kSpriteLowMissing2);
}
CallStatus sys_sprite_priority_high_single(SysCallContext& c) {
    return priority(c, Placing::HighSingle, msg::kSpriteHighSingleMissing1, msg::kSpriteHighSingleMissing2);
}
CallStatus sys_sprite_priority_low_single(SysCallContext& c) {
    return priority(c, Placing::LowSingle, msg::kSpriteLowSingleMissing1, msg::kSpriteLowSingleMissing2);
}

// =============================================================================================
// [SECTION] Queries
// =============================================================================================

CallStatus sys_sprite_is_exist(SysCallContext& c) {
    // Unlike the other calls, an unknown handle gives no report here.
    return c.push_int(c.engine.sprites.find(static_cast<SpriteId>(c.arg_int(0))) ? 1 : 0);
}

CallStatus sys_sprite_get_page(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteGetPageMissing);
    return c.push_int(s ? static_cast<int32_t>(s->source) : 0);
}

CallStatus sys_sprite_len_x(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteLenXMissing);
    return c.push_int(s ? s->width : 0);
}

CallStatus sys_sprite_len_y(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteLenYMissing);
    return c.push_int(s ? s->height : 0);
}

// =============================================================================================
// [SECTION] The move
// =============================================================================================

CallStatus sys_sprite_move(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteMoveMissing);
    if (!s) return c.push_int(0);
    // Without a time, the word is 0: a jump, applied by the next advance.
    int32_t time_word = c.argc() >= 4 ? c.arg_int(3) : 0;
    start_move(c.engine.sprites, *s, c.arg_int(1), c.arg_int(2), time_word, c.vm.clock.now());
    return c.push_int(0);
}

// A wait on a program: runs again every millisecond while the program's state is 1. While the
// update lock is held no frame would advance it, so the main thread does not wait then.
CallStatus wait_while_running(SysCallContext& c, int32_t state) {
    Frame& f = c.frame();
    // The main thread (id 0) never waits while the screen update lock is held.
    bool locked = c.engine.sprites.update_lock != 0 && c.thread.id == 0;
    // Any state other than 1, the lock, or a thread that is no longer running ends the wait. The
    // deadline fields are cleared and 0 is pushed.
    if (state != 1 || locked || c.thread.end_state != kRunning) {
        f.wait_deadline = f.wait_aux = 0;
        return c.push_int(0);
    }
    // The call is woken one millisecond later to check again.
    uint32_t next = c.vm.clock.now() + 1;
    // A deadline that wraps to 0 becomes 1, since 0 is the value the ending branch stores.
    f.wait_deadline = next == 0 ? 1 : next;
    return c.wait();
}

// The waits bring their program up to the clock first, so that they end exactly when it ends
// rather than at the next frame.
CallStatus sys_sprite_move_wait(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteMoveWaitMissing);
    if (!s) return c.push_int(0);
    advance_move(c.engine.sprites, *s, c.vm.clock.now());
    return wait_while_running(c, s->move.state);
}

int32_t position(const Sprite& s, bool x_axis) {
    if (s.move.state == 1 && s.move.duration == 0) // a jump not drawn yet: its target
        return static_cast<int32_t>(x_axis ? static_cast<uint32_t>(s.move.start_x) + static_cast<uint32_t>(s.move.delta_x)
                                           : static_cast<uint32_t>(s.move.start_y) + static_cast<uint32_t>(s.move.delta_y));
    return x_axis ? s.x : s.y;
}

CallStatus sys_sprite_get_pos_x(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteGetPosXMissing);
    return c.push_int(s ? position(*s, true) : 0);
}

CallStatus sys_sprite_get_pos_y(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteGetPosYMissing);
    return c.push_int(s ? position(*s, false) : 0);
}

CallStatus sys_sprite_is_move(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteIsMoveMissing);
    // A pending jump has duration 0, so it reads as not moving.
    return c.push_int(s && s->move.state == 1 ? s->move.duration : 0);
}

// =============================================================================================
// [SECTION] Stepped programs: frame animation and transparency
// =============================================================================================

// Reads the (value, duration) pairs after the sprite; a value left over is held (-1). Writes the
// steps from `first` on, as many as the table holds; returns the number the arguments hold.
template <size_t N>
int32_t read_steps(SysCallContext& c, std::array<ProgramStep, N>& steps, int32_t first) {
    int32_t total = 0;
    // Arguments after the sprite are read in pairs from index 1, and an odd one out gets duration
    // −1. Example: sprite, 3, 100, 4, 100, 5 gives (3, 100), (4, 100), (5, −1) and a total of 3.
    for (int k = 1; k < c.argc(); k += 2, ++total) {
        ProgramStep step{c.arg_int(k), k + 1 < c.argc() ? c.arg_int(k + 1) : -1};
        // Steps past the table are counted but not written.
        if (first + total < static_cast<int32_t>(N)) steps[static_cast<size_t>(first + total)] = step;
    }
    return total;
}

int32_t sync_start(SysCallContext& c, uint32_t now) {
    int64_t period = 0;
    // The period is the sum of the durations, the arguments at even indices. A trailing held value
    // has no duration and adds nothing.
    for (int k = 2; k < c.argc(); k += 2) period += c.arg_int(k);
    // A zero or negative period counts as 1, so the division below is defined.
    if (period <= 0) period = 1;
    // The start is rounded down to a multiple of the period, so programs defined at different
    // times run in phase. Example: period 300 and now 1000 give a start of 900.
    return static_cast<int32_t>((now / static_cast<uint64_t>(period)) * static_cast<uint64_t>(period));
}

template <size_t N> void start_program(SteppedProgram<N>& p, int32_t count, uint32_t start) {
    p.count = count;
    p.state = 1;
    // Index −1 and step_duration 0 make the first step_program call enter step 0 at once.
    p.index = -1;
    p.step_duration = 0;
    p.step_start = start;
}

// The frame table holds 63 pairs and a held frame: writing the 64th pair is reported and the
// call ends with the table as written, its count and state unchanged.
CallStatus animate(SysCallContext& c, bool add, bool sync) {
    Sprites& sprites = c.engine.sprites;
    const char* missing = add ? msg::kSpriteAnimateAddMissing : msg::kSpriteAnimateDefineMissing;
    Sprite* s = sprite_arg(c, 0, missing);
    if (!s) return c.push_int(0);
    auto& p = s->animation;
    uint32_t now = c.vm.clock.now();
    // With only the sprite given, the animation stops and the frame last set stays.
    if (!add && c.argc() == 1) { // the sprite alone stops the animation
        p.state = 0;
        p.count = 0;
        return c.push_int(0);
    }
    // Adding appends after the current steps; defining overwrites from step 0.
    int32_t first = add ? p.count : 0;
    int32_t total = read_steps(c, p.steps, first);
    // Only full pairs count here, not a trailing held value. Example: 60 steps plus an add of 2
    // pairs and a held value gives 62 for the check.
    int32_t pairs = (c.argc() - 1) / 2;
    // The sync variant skips this report, but its count is still capped to the table size below.
    if (!sync && first + pairs >= static_cast<int32_t>(kAnimationSteps)) {
        c.engine.diag.script_error("%s", add ? msg::kSpriteAnimateAddTooMany : msg::kSpriteAnimateDefineTooMany);
        return c.push_int(0);
    }
    int32_t count = std::min<int32_t>(first + total, static_cast<int32_t>(kAnimationSteps));
    // Adding to a program that already has steps only extends it, without restarting its timing.
    // Adding to an empty one starts it the way a define does.
    if (add && first > 0) {
        p.count = count;
    } else {
        start_program(p, count, sync ? static_cast<uint32_t>(sync_start(c, now)) : now);
        if (count == 1) sprites.mark_sprite_area(*s);
    }
    s->catch_up = true;
    return c.push_int(0);
}

CallStatus sys_sprite_animate_define(SysCallContext& c) { return animate(c, false, false); }
CallStatus sys_sprite_animate_define_sync(SysCallContext& c) { return animate(c, false, true); }
CallStatus sys_sprite_animate_add(SysCallContext& c) { return animate(c, true, false); }

CallStatus sys_sprite_animate_wait(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteAnimateWaitMissing);
    if (!s) return c.push_int(0);
    advance_animation(c.engine.sprites, c.engine, *s, c.vm.clock.now());
    return wait_while_running(c, s->animation.state);
}

// The transparency table holds 32 steps; a longer program is refused with a report (the table
// would otherwise be written past its end).
CallStatus alfa_define(SysCallContext& c, bool sync) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteAlfaDefineMissing);
    if (!s) return c.push_int(0);
    // Pairs plus a held value are counted: sprite, a, d, b is 4 arguments and 2 steps.
    int32_t steps_given = c.argc() / 2; // (value, duration) pairs plus a held value
    if (steps_given > static_cast<int32_t>(kAlphaSteps)) {
        c.engine.diag.script_error("%s", msg::kSpriteAlfaDefineTooMany);
        return c.push_int(0);
    }
    auto& p = s->alpha;
    int32_t total = read_steps(c, p.steps, 0);
    uint32_t now = c.vm.clock.now();
    // The first step fades from the current transparency.
    p.start_value = s->transparency;
    start_program(p, total, sync ? static_cast<uint32_t>(sync_start(c, now)) : now);
    s->catch_up = true;
    return c.push_int(0);
}

CallStatus sys_sprite_alfa_define(SysCallContext& c) { return alfa_define(c, false); }
CallStatus sys_sprite_alfa_define_sync(SysCallContext& c) { return alfa_define(c, true); }

CallStatus sys_sprite_alfa_set(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteAlfaSetMissing);
    if (!s) return c.push_int(0);
    int32_t value = c.arg_int(1);
    int32_t time = c.argc() >= 3 ? c.arg_int(2) : 0;
    auto& p = s->alpha;
    // This builds a two-step program: fade to the value over the given time, then hold it.
    p.steps[0] = {value, time};
    p.steps[1] = {value, -1};
    p.count = 2;
    if (time != 0) {
        p.start_value = s->transparency;
        start_program(p, 2, c.vm.clock.now());
        s->catch_up = true;
    } else {
        // With no time, the value is clamped to 0–255, the program stops and the area is marked.
        s->transparency = std::clamp(value, 0, 255);
        p.state = 0;
        c.engine.sprites.mark_sprite_area(*s);
    }
    return c.push_int(0);
}

CallStatus sys_sprite_tl_set(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteTlSetMissing);
    if (!s) return c.push_int(0);
    auto& p = s->alpha;
    // The program becomes one held step, and its state is not touched. A running program enters
    // the step on the next advance, which sets the value at once and stops: duration −1 gives
    // state 0 and d < 1 in advance_alpha. A stopped program keeps its transparency.
    p.steps[0] = {c.arg_int(1), -1};
    p.count = 1;
    p.index = -1;
    p.step_duration = 0;
    return c.push_int(0);
}

CallStatus sys_sprite_alfa_wait(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteAlfaWaitMissing);
    if (!s) return c.push_int(0);
    advance_alpha(c.engine.sprites, *s, c.vm.clock.now());
    return wait_while_running(c, s->alpha.state);
}

// =============================================================================================
// [SECTION] Smooth animation, rotation and scales
// =============================================================================================

CallStatus sys_sprite_set_smooth_animation(SysCallContext& c) {
    Engine& e = c.engine;
    Sprite* s = sprite_arg(c, 0, msg::kSpriteSmoothMissing);
    // A second call does nothing, so only one blend page is made.
    if (!s || s->smooth.enabled) return c.push_int(0);
    Page* source = e.graphics.find_page(s->source);
    bool with_alpha = source && source->alpha != kNoPage;
    // The blend page is the sprite's size, at least 1×1, with 32 bits per pixel.
    Page* blend = e.graphics.create_page(std::max(1, s->width), std::max(1, s->height), 32);
    // An alpha page is paired only when the source has one, matching advance_smooth, which mixes
    // alpha only when both pages have it.
    if (with_alpha) {
        Page* alpha = e.graphics.create_page_8bit(blend->width, blend->height);
        // The blend page is looked up again after its alpha page is created.
        blend = e.graphics.find_page(blend->id);
        blend->alpha = alpha->id;
        blend->owns_alpha = true;
    }
    // The blend page uses its source page's draw mode.
    if (source) blend->draw_mode = source->draw_mode;
    s->blend_page = blend->id;
    s->smooth.enabled = true;
    // frame_advanced makes the first advance_smooth blend at once instead of waiting for its 50 ms
    // interval.
    s->smooth.frame_advanced = true;
    return c.push_int(0);
}

CallStatus sys_sprite_rotate(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteRotateMissing);
    if (!s) return c.push_int(0);
    // Any rotate call makes the sprite rotatable, even to angle 0.
    make_rotatable(c.engine.sprites, *s);
    float angle = c.arg_float(1);
    int32_t time = c.argc() >= 3 ? c.arg_int(2) : 0;
    RotationProgram& r = s->rotate;
    // A time of 0 sets the angle at once and stops any rotation program. The buffer is rebuilt
    // only if the angle changed.
    if (time == 0) {
        if (r.angle != angle) s->rotation.build_time = 0;
        r.state = 0;
        r.angle = r.start_angle = r.end_angle = angle;
        return c.push_int(0);
    }
    // A timed turn starts from the angle shown now.
    r.start_angle = r.angle;
    r.end_angle = angle;
    r.duration = time;
    r.start_time = c.vm.clock.now();
    // A nonzero fourth argument gives state 2, which advance_rotation never ends. The sprite then
    // keeps turning at (end − start)/duration degrees per millisecond.
    r.state = c.argc() >= 4 && c.arg_int(3) != 0 ? 2 : 1;
    return c.push_int(0);
}

ScaleProgram& scale_of(Sprite& s, bool horizontal) { return horizontal ? s.scale_x : s.scale_y; }

// The scale table holds 32 steps; more is refused with a report.
CallStatus modify_define(SysCallContext& c, bool horizontal) {
    Sprite* s = sprite_arg(c, 0, horizontal ? msg::kSpriteXmodifyDefineMissing : msg::kSpriteYmodifyDefineMissing);
    if (!s) return c.push_int(0);
    ScaleProgram& p = scale_of(*s, horizontal);
    // Steps are counted as pairs plus a held value, as in alfa_define.
    int32_t steps = c.argc() / 2;
    if (steps > static_cast<int32_t>(p.steps.size())) {
        c.engine.diag.script_error("%s", horizontal ? msg::kSpriteXmodifyTooMany : msg::kSpriteYmodifyTooMany);
        return c.push_int(0);
    }
    // The sprite is made rotatable only after the size check, so a refused call leaves it as it
    // was.
    make_rotatable(c.engine.sprites, *s);
    int32_t count = 0;
    for (int k = 1; k < c.argc(); k += 2)
        p.steps[static_cast<size_t>(count++)] = {c.arg_float(k), k + 1 < c.argc() ? c.arg_int(k + 1) : -1};
    p.count = count;
    // The first step starts from the current scale.
    p.start_value = p.current;
    p.state = 1;
    p.index = -1;
    p.step_duration = 0;
    // Flags are cleared here because advance_scale takes them from each step's own time word.
    p.flags = 0;
    p.step_start = c.vm.clock.now();
    s->catch_up = true;
    return c.push_int(0);
}

CallStatus modify_set(SysCallContext& c, bool horizontal) {
    Sprite* s = sprite_arg(c, 0, horizontal ? msg::kSpriteXmodifySetMissing : msg::kSpriteYmodifySetMissing);
    if (!s) return c.push_int(0);
    make_rotatable(c.engine.sprites, *s);
    ScaleProgram& p = scale_of(*s, horizontal);
    float scale = c.arg_float(1);
    int32_t time = c.argc() >= 3 ? c.arg_int(2) : 0;
    // This builds two steps as in sprite_alfa_set. The time is a time word, so its easing flags
    // reach advance_scale.
    p.steps[0] = {scale, time};
    p.steps[1] = {scale, -1};
    p.count = 2;
    if (time != 0) {
        p.start_value = p.current;
        p.state = 1;
        p.index = -1;
        p.step_duration = 0;
        p.flags = 0;
        p.step_start = c.vm.clock.now();
        s->catch_up = true;
    } else {
        p.state = 0;
        // With no time, the buffer is rebuilt only if the scale changed.
        if (p.current != scale) s->rotation.build_time = 0;
        p.current = scale;
    }
    return c.push_int(0);
}

CallStatus sys_sprite_xmodify_define(SysCallContext& c) { return modify_define(c, true); }
CallStatus sys_sprite_ymodify_define(SysCallContext& c) { return modify_define(c, false); }
CallStatus sys_sprite_xmodify_set(SysCallContext& c) { return modify_set(c, true); }
CallStatus sys_sprite_ymodify_set(SysCallContext& c) { return modify_set(c, false); }

CallStatus sys_sprite_xmodify_get(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteXmodifyGetMissing);
    // An unknown handle gives 1.0, after its report.
    return c.push_float(s ? s->scale_x.current : 1.0f);
}

CallStatus sys_sprite_ymodify_get(SysCallContext& c) {
    Sprite* s = sprite_arg(c, 0, msg::kSpriteYmodifyGetMissing);
    return c.push_float(s ? s->scale_y.current : 1.0f);
}

// =============================================================================================
// [SECTION] The screen
// =============================================================================================

CallStatus sys_invalidate_rect(SysCallContext& c) {
    Engine& e = c.engine;
    Page* page = e.graphics.find_page(static_cast<PageId>(c.arg_int(0)));
    if (!page) {
        e.diag.script_error("%s", msg::kInvalidateRectNoPage);
        return c.push_int(0);
    }
    // Five arguments give a rectangle; any other count marks the whole page.
    if (c.argc() >= 5) e.sprites.mark_dirty(page->id, c.arg_int(1), c.arg_int(2), c.arg_int(3), c.arg_int(4));
    else e.sprites.mark_dirty(page->id, 0, 0, page->width, page->height);
    return c.push_int(0);
}

CallStatus sys_set_frontbuffer(SysCallContext& c) {
    Engine& e = c.engine;
    // A page that set_screen refuses is reported. Otherwise the resize callback, if one is set,
    // gets the new screen size.
    if (!e.sprites.set_screen(static_cast<PageId>(c.arg_int(0)))) e.diag.script_error("%s", msg::kSetFrontbufferNoPage);
    else if (e.screen_resized) e.screen_resized(e.sprites.screen_width(), e.sprites.screen_height());
    return c.push_int(0);
}

CallStatus sys_screen_update_lock(SysCallContext& c) {
    // The lock nests: each lock needs its own unlock, and wait_while_running only checks for a
    // nonzero count.
    ++c.engine.sprites.update_lock;
    return c.push_int(0);
}

CallStatus sys_screen_update_unlock(SysCallContext& c) {
    --c.engine.sprites.update_lock;
    return c.push_int(0);
}

// =============================================================================================
// [SECTION] Tables
// =============================================================================================

constexpr SysCall kSpriteCalls[] = {
    {"sprite_create", sys_sprite_create, "i page, [i x], [i y], [i xl], [i yl], [i topage]", "i",
     "a new sprite showing a rectangle of a page (all of it with one argument), above every other; not placed yet"},
    {"sprite_create_rotatable", sys_sprite_create_rotatable, "i page, [i x], [i y], [i xl], [i yl], [i topage]", "i",
     "as sprite_create, and the sprite is rotatable"},
    {"sprite_create_file", sys_sprite_create_file, "s picture, [i x], [i y], [i xl], [i yl], [i topage]", "i",
     "a sprite on a page loaded from a picture (with its \"_\" companion as alpha page), released with it"},
    {"sprite_create_file_rotatable", sys_sprite_create_file_rotatable, "s picture, [i x], [i y], [i xl], [i yl], [i topage]",
     "i", "as sprite_create_file, rotatable, with an opaque alpha page when the picture has none"},
    {"sprite_clip", sys_sprite_clip, "i sprite, i x, i y, i xl, i yl", "-", "sets the shown rectangle of the source page"},
    {"sprite_paste", sys_sprite_paste, "i sprite, i page, [i x], [i y]", "-",
     "draws the sprite once, as it looks now, into a page (at its position, or at x, y)"},
    {"sprite_release", sys_sprite_release, "i sprite", "-", "removes a sprite (a permanent one only redraws its area)"},
    {"sprite_page_auto_release", sys_sprite_page_auto_release, "i sprite", "-",
     "the sprite's source page goes with the sprite"},
    {"sprite_push", sys_sprite_push, "[i sprite]", "-", "hides a sprite (or every sprite); pushes nest"},
    {"sprite_pop", sys_sprite_pop, "[i sprite]", "-", "undoes one sprite_push of a sprite (or of every sprite)"},
    {"sprite_priority_high", sys_sprite_priority_high, "i sprite, [i ref]", "-",
     "to the top, or directly above the group of ref (joining it)"},
    {"sprite_priority_low", sys_sprite_priority_low, "i sprite, [i ref]", "-",
     "to the bottom, or directly below the group of ref (joining it)"},
    {"sprite_priority_high_single", sys_sprite_priority_high_single, "i sprite, [i ref]", "-",
     "to the top, or directly above ref (joining its group)"},
    {"sprite_priority_low_single", sys_sprite_priority_low_single, "i sprite, [i ref]", "-",
     "to the bottom, or directly below ref (joining its group)"},
    {"sprite_is_exist", sys_sprite_is_exist, "i sprite", "i", "1 when the handle is a live sprite (never a report)"},
    {"sprite_get_page", sys_sprite_get_page, "i sprite", "i", "the sprite's source page"},
    {"sprite_len_x", sys_sprite_len_x, "i sprite", "i", "the width of the shown rectangle"},
    {"sprite_len_y", sys_sprite_len_y, "i sprite", "i", "the height of the shown rectangle"},
};
// Duplicate call names fail the build.
static_assert(all_names_distinct(kSpriteCalls));

constexpr SysCall kMotionCalls[] = {
    {"sprite_move", sys_sprite_move, "i sprite, i x, i y, [i time]", "-",
     "moves to x, y over time ms (easing flags in the high bits), or jumps at the next frame"},
    {"sprite_move_wait", sys_sprite_move_wait, "i sprite", "-", "waits while the sprite's move runs"},
    {"sprite_get_pos_x", sys_sprite_get_pos_x, "i sprite", "i", "the x position (a pending jump's target)"},
    {"sprite_get_pos_y", sys_sprite_get_pos_y, "i sprite", "i", "the y position (a pending jump's target)"},
    {"sprite_is_move", sys_sprite_is_move, "i sprite", "i", "the move's duration while it runs, else 0"},
    {"sprite_animate_define", sys_sprite_animate_define, "i sprite, ...", "-",
     "replaces the frame animation (frames are sprite-sized cells of the page, row by row)"},
    {"sprite_animate_add", sys_sprite_animate_add, "i sprite, i frame, ...", "-",
     "appends steps to the frame animation"},
    {"sprite_animate_define_sync", sys_sprite_animate_define_sync, "i sprite, ...", "-",
     "as sprite_animate_define, in phase with the clock"},
    {"sprite_animate_wait", sys_sprite_animate_wait, "i sprite", "-", "waits while the frame animation runs"},
    {"sprite_alfa_define", sys_sprite_alfa_define, "i sprite, i value, ...", "-",
     "replaces the transparency program (0 opaque, 255 invisible)"},
    {"sprite_alfa_define_sync", sys_sprite_alfa_define_sync, "i sprite, i value, ...", "-",
     "as sprite_alfa_define, in phase with the clock"},
    {"sprite_alfa_set", sys_sprite_alfa_set, "i sprite, i value, [i time]", "-",
     "fades the transparency to value over time ms, or sets it at once"},
    {"sprite_tl_set", sys_sprite_tl_set, "i sprite, i value", "-",
     "the transparency program ends at value (a stopped one is left as it is)"},
    {"sprite_alfa_wait", sys_sprite_alfa_wait, "i sprite", "-", "waits while the transparency program runs"},
    {"sprite_set_smooth_animation", sys_sprite_set_smooth_animation, "i sprite", "-",
     "the frame animation cross-fades each frame into the next from now on"},
    {"sprite_rotate", sys_sprite_rotate, "i sprite, f angle, [i time], [i endless]", "-",
     "turns to angle degrees over time ms (endlessly at that rate), or at once; the sprite becomes rotatable"},
    {"sprite_xmodify_define", sys_sprite_xmodify_define, "i sprite, f scale, ...", "-",
     "replaces the horizontal scale program: scale, time word pairs, a held scale last"},
    {"sprite_ymodify_define", sys_sprite_ymodify_define, "i sprite, f scale, ...", "-",
     "replaces the vertical scale program"},
    {"sprite_xmodify_set", sys_sprite_xmodify_set, "i sprite, f scale, [i time]", "-",
     "scales horizontally to scale over time (a time word with easing), or at once"},
    {"sprite_ymodify_set", sys_sprite_ymodify_set, "i sprite, f scale, [i time]", "-",
     "scales vertically to scale over time, or at once"},
    {"sprite_xmodify_get%", sys_sprite_xmodify_get, "i sprite", "f", "the current horizontal scale (1.0 for no sprite)"},
    {"sprite_ymodify_get%", sys_sprite_ymodify_get, "i sprite", "f", "the current vertical scale (1.0 for no sprite)"},
};
static_assert(all_names_distinct(kMotionCalls));

constexpr SysCall kScreenCalls[] = {
    {"invalidate_rect", sys_invalidate_rect, "i page, [i x], [i y], [i xl], [i yl]", "-",
     "marks a rectangle of a page (all of it) for redrawing"},
    {"set_frontbuffer", sys_set_frontbuffer, "i page", "-", "makes the page the screen page (the old one is released)"},
    {"screen_update_lock", sys_screen_update_lock, "", "-", "freezes the screen: nothing is marked or composed"},
    {"screen_update_unlock", sys_screen_update_unlock, "", "-", "undoes one screen_update_lock"},
};
static_assert(all_names_distinct(kScreenCalls));

} // namespace

// Each table is exposed as a span over its static array.
std::span<const SysCall> sprite_syscalls() { return kSpriteCalls; }
std::span<const SysCall> motion_syscalls() { return kMotionCalls; }
std::span<const SysCall> screen_syscalls() { return kScreenCalls; }

} // namespace tavrin
