/*
 * Owns the sprite records: a map from id to Sprite, plus a doubly linked list from head_ (drawn
 * last, on top) to tail_ (drawn first). It also holds the screen page, whose size sets the redraw
 * cell size. Creating a sprite links it at the head and adds a reference to its destination's
 * grid; releasing it unlinks the sprite, drops that reference and frees its buffer and blend
 * pages. Setting a new screen carries sprites and their grid over from the old page and recuts
 * every grid. reset_all keeps only permanent sprites and protected pages.
 */
#include <algorithm>

#include "engine.h"
#include "sprite/sprites.h"

namespace tavrin {

Sprites::Sprites(Engine& engine) : engine_(engine), graphics_(engine.graphics) {}

Sprites::~Sprites() = default;

// =============================================================================================
// [SECTION] The screen page
// =============================================================================================

void Sprites::set_screen_size(int32_t w, int32_t h) {
    screen_w_ = w;
    screen_h_ = h;
    // 16 cells across and 9 down whatever the size.
    cell_w_ = std::max(1, (w + 15) / 16);
    cell_h_ = std::max(1, (h + 8) / 9);
}

void Sprites::ensure_screen() {
    // Does nothing while the screen page still exists; otherwise it makes one of the client size,
    // at least 1×1, with a grid and a full repaint.
    if (screen_ != kNoPage && graphics_.pages.is_page(screen_)) return;
    int32_t w = std::max(1, engine_.environment.client_width());
    int32_t h = std::max(1, engine_.environment.client_height());
    Page* page = graphics_.create_page(w, h, 32, true);
    screen_ = page->id;
    set_screen_size(w, h);
    grid_for(screen_, true);
    invalidate_window_all();
}

bool Sprites::set_screen(PageId page_id) {
    Page* page = graphics_.find_page(page_id);
    if (!page) return false;
    PageId old = screen_;
    // The old grid is renamed to the new page, and it takes over the references of any grid the
    // new page already had.
    if (old != kNoPage && old != page_id) {
        // The old screen page goes; whatever showed on it now shows on the new one.
        for (Sprite* s = head_; s; s = s->next)
            if (s->destination == old) s->destination = page_id;
        if (RedrawGrid* g = find_grid(old)) {
            if (RedrawGrid* existing = find_grid(page_id); existing && existing != g) {
                g->references += existing->references;
                grids_.remove_if([&](const RedrawGrid& x) { return &x == existing; });
                g = find_grid(old);
            }
            g->page = page_id;
        }
        graphics_.pages.release(old, true);
    }
    screen_ = page_id;
    page->is_protected = true;
    set_screen_size(page->width, page->height);
    if (!find_grid(page_id)) grid_for(page_id, true);
    // The cell size may have changed, so every grid is recut all dirty.
    rebuild_grids();
    invalidate_window_all();
    return true;
}

// =============================================================================================
// [SECTION] The list
// =============================================================================================

Sprite* Sprites::find(SpriteId id) {
    // kNoSprite never names a sprite, so it returns nullptr without a lookup.
    if (id == kNoSprite) return nullptr;
    auto it = sprites_.find(id);
    return it == sprites_.end() ? nullptr : it->second.get();
}

// When s sits at an end, head_ or tail_ moves instead of a neighbour's link.
void Sprites::unlink(Sprite& s) {
    (s.previous ? s.previous->next : head_) = s.next;
    (s.next ? s.next->previous : tail_) = s.previous;
    s.previous = s.next = nullptr;
}

// Places s just before `below`, on the head_ side; a null `below` appends s at tail_.
void Sprites::insert_above(Sprite& s, Sprite* below) {
    if (!below) { // at the tail
        s.previous = tail_;
        s.next = nullptr;
        (tail_ ? tail_->next : head_) = &s;
        tail_ = &s;
        return;
    }
    s.next = below;
    s.previous = below->previous;
    (below->previous ? below->previous->next : head_) = &s;
    below->previous = &s;
}

// Places s just after `above`, on the tail_ side; a null `above` puts s at head_.
void Sprites::insert_below(Sprite& s, Sprite* above) {
    if (!above) { // at the head
        s.next = head_;
        s.previous = nullptr;
        (head_ ? head_->previous : tail_) = &s;
        head_ = &s;
        return;
    }
    s.previous = above;
    s.next = above->next;
    (above->next ? above->next->previous : tail_) = &s;
    above->next = &s;
}

Sprite& Sprites::create(PageId source, Rect rect, PageId destination) {
    // Ids come from a running counter, so a released id stays invalid for a long time.
    do {
        // Skips kNoSprite and any id still in use, so a counter that wraps still yields a free id.
        ++last_id_;
    } while (last_id_ == kNoSprite || sprites_.count(last_id_));
    auto record = std::make_unique<Sprite>();
    Sprite& s = *record;
    s.id = last_id_;
    s.source = source;
    s.source_x = s.home_x = rect.x;
    s.source_y = s.home_y = rect.y;
    s.width = rect.w;
    s.height = rect.h;
    s.destination = destination;
    s.group = s.id;
    uint32_t now = engine_.script.clock.now();
    s.alpha.step_start = s.animation.step_start = now;
    sprites_.emplace(s.id, std::move(record));
    // The new sprite goes to head_ and is therefore drawn on top. Its destination's grid, if new,
    // goes to the front of grids_.
    insert_below(s, nullptr);
    RedrawGrid& grid = grid_for(destination, false);
    ++grid.references;
    return s;
}

void Sprites::release_sprite_pages(Sprite& s) {
    PageList& pages = graphics_.pages;
    for (PageId* p : {&s.rotation.buffer, &s.blend_page}) {
        if (*p == kNoPage) continue;
        if (Page* page = pages.find(*p)) {
            PageId alpha = page->alpha;
            pages.release(*p, true);
            if (alpha != kNoPage) pages.release(alpha, true);
        }
        *p = kNoPage;
    }
}

// The owned source page and its alpha go first. A permanent sprite stops after the area is marked,
// keeping its link, its grid reference and its buffer pages.
void Sprites::release(Sprite& s) {
    if (s.owns_page) {
        PageList& pages = graphics_.pages;
        if (Page* page = pages.find(s.source)) {
            PageId alpha = page->alpha;
            if (alpha != kNoPage) pages.release(alpha);
            pages.release(s.source);
        }
    }
    mark_sprite_area(s);
    if (s.permanent) return;
    unlink(s);
    if (RedrawGrid* g = find_grid(s.destination)) --g->references;
    release_sprite_pages(s);
    sprites_.erase(s.id);
}

// Only showing a page counts here; being a sprite's destination does not.
bool Sprites::page_shown(PageId page) const {
    if (page == kNoPage) return false;
    for (const Sprite* s = head_; s; s = s->next)
        if (s->source == page || s->rotation.buffer == page || s->blend_page == page) return true;
    return false;
}

// =============================================================================================
// [SECTION] Reset and permanence
// =============================================================================================

void Sprites::reset_all() {
    // next is saved before the record can be erased. Every sprite loses its motion and goes to
    // kUnplaced; only non-permanent ones are unlinked and erased.
    for (Sprite* s = head_; s;) {
        Sprite* next = s->next;
        s->move = {};
        s->animation.state = 0;
        s->alpha.state = 0;
        s->hide_counter = 0;
        s->rotation.buffer = kNoPage; // released with the other unprotected pages below
        s->rotation.build_time = 0;
        s->x = s->y = kUnplaced;
        if (s->rotation.rotatable) {
            // Centres the buffer on the unplaced position.
            s->rotation.buffer_x = kUnplaced - s->rotation.buffer_w / 2;
            s->rotation.buffer_y = kUnplaced - s->rotation.buffer_h / 2;
        }
        if (!s->permanent) {
            unlink(*s);
            if (RedrawGrid* g = find_grid(s->destination)) --g->references;
            PageId blend = s->blend_page;
            if (Page* page = graphics_.pages.find(blend); page && !page->is_protected) {
                PageId alpha = page->alpha;
                graphics_.pages.release(blend);
                if (alpha != kNoPage) graphics_.pages.release(alpha);
            }
            sprites_.erase(s->id);
        }
        s = next;
    }
    free_unused_grids();
    graphics_.pages.release_all_unprotected();
    // A screen page released with the unprotected pages is made anew; a surviving one gets its
    // grid back if that grid was freed.
    if (screen_ == kNoPage || !graphics_.pages.is_page(screen_)) {
        screen_ = kNoPage;
        ensure_screen();
    } else if (!find_grid(screen_)) {
        grid_for(screen_, true);
    }
    update_lock = 0;
}

// Marks every sprite, grid and page present now so that reset_all keeps them.
void Sprites::mark_permanent_all() {
    for (auto& [id, s] : sprites_) s->permanent = true;
    for (auto& g : grids_) g.permanent = true;
    for (PageId id : graphics_.pages.ids())
        if (Page* p = graphics_.pages.find(id)) p->is_protected = true;
}

} // namespace tavrin
