// The graphics subsystem: the page list, the picture loader with its cache, and the hooks that
// drawing shares with sprite composition (dirty marking, the sprite reference check).
#pragma once
#include <cstdint>

#include "graphics/draw/worker_pool.h"
#include "graphics/page.h"
#include "graphics/picture_loader.h"

namespace tavrin {

class Diag;
class Resources;
class Sprites;

class Graphics {
public:
    // The picture cache's budget is set here from the memory the system has available.
    Graphics(Diag& diag, Resources& resources);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    PageList pages;
    PictureLoader pictures; // names, decoders, the picture cache
    // Worker threads of the high-quality scaler (one per processor); they start on the first
    // scaling that can use them.
    draw::WorkerPool scaler_workers;

    // Every change to a page's pixels ends here with the changed rectangle, so that composition
    // redraws what it shows of it.
    void mark_dirty(PageId page, int32_t x, int32_t y, int32_t w, int32_t h);
    // True when a sprite shows the page (such a page cannot be released).
    bool page_shown_by_sprite(PageId page) const;

    // Composition's side of the two hooks above; until it is linked nothing is marked.
    void set_sprite_link(Sprites* sprites) { sprites_ = sprites; }

    // The page, or null when `id` is not in the list.
    Page* find_page(PageId id) { return pages.find(id); }

    // Page creation that ends the process with the out-of-memory report when the memory cannot be
    // had. The size rules are those of PageList::create.
    Page* create_page(int32_t width, int32_t height, int32_t bits_per_pixel, bool is_protected = false);
    Page* create_page_8bit(int32_t width, int32_t height, bool is_protected = false);

private:
    Diag& diag_;
    Sprites* sprites_ = nullptr;
};

} // namespace tavrin
