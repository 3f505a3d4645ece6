/*
 * Holds the page list and the picture loader, sizing the picture cache from available physical
 * memory at construction. Marking pages dirty and asking whether a sprite shows a page go to the
 * sprite system when one is attached; without one, marking does nothing and the query returns
 * false. Page creation reports a failed allocation to diagnostics and still returns null.
 */
#include "graphics/graphics.h"

#include "diag/diag.h"
#include "platform/memory_info.h"
#include "sprite/sprites.h"

namespace tavrin {

Graphics::Graphics(Diag& diag, Resources& resources) : pictures(diag, resources, pages), diag_(diag) {
    pictures.cache().set_capacity(PictureCache::capacity_for(available_physical_memory()));
}

Graphics::~Graphics() = default;

void Graphics::mark_dirty(PageId page, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (sprites_) sprites_->mark_dirty(page, x, y, w, h);
}

bool Graphics::page_shown_by_sprite(PageId page) const { return sprites_ && sprites_->page_shown(page); }

Page* Graphics::create_page(int32_t width, int32_t height, int32_t bits_per_pixel, bool is_protected) {
    Page* page = pages.create(width, height, bits_per_pixel, is_protected);
    // The null page still goes back to the caller, which has to handle it.
    if (!page) diag_.out_of_memory("malloc");
    return page;
}

Page* Graphics::create_page_8bit(int32_t width, int32_t height, bool is_protected) {
    return create_page(width, height, 8, is_protected);
}

} // namespace tavrin
