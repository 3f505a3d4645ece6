// Marking, redraw grids and the composition of dirty cells.
#include <algorithm>

#include "engine.h"
#include "graphics/draw/kernels.h"
#include "graphics/draw/page_ops.h"
#include "sprite/sprites.h"

namespace tavrin {

namespace {

// Marks through sprites on intermediate pages nest; a page shown on itself (directly or through
// others) would nest for ever, so marking stops this deep.
constexpr int32_t kMaxMarkingDepth = 16;

} // namespace

// =============================================================================================
// [SECTION] Grids
// =============================================================================================

RedrawGrid* Sprites::find_grid(PageId page) {
    // A linear search; the first grid whose page matches is returned.
    for (auto& g : grids_)
        if (g.page == page) return &g;
    return nullptr;
}

// The same search as find_grid, for const callers.
const RedrawGrid* Sprites::grid_of(PageId page) const {
    for (auto& g : grids_)
        if (g.page == page) return &g;
    return nullptr;
}

// Returns an existing grid unchanged. A new grid's columns and rows are the ceiling of the page
// size over the cell size; for example, a width of 1000 with cell_w_ 63 gives 16 columns. A new
// grid starts with every cell clean, and a missing page gives a 0×0 grid. at_tail chooses the end
// of grids_, which is the order in which update_all composes.
RedrawGrid& Sprites::grid_for(PageId page, bool at_tail) {
    if (RedrawGrid* g = find_grid(page)) return *g;
    RedrawGrid grid;
    grid.page = page;
    if (const Page* p = graphics_.find_page(page)) {
        grid.columns = (p->width + cell_w_ - 1) / cell_w_;
        grid.rows = (p->height + cell_h_ - 1) / cell_h_;
    }
    grid.cells.assign(static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows), 0);
    if (at_tail) {
        grids_.push_back(std::move(grid));
        return grids_.back();
    }
    grids_.push_front(std::move(grid));
    return grids_.front();
}

// A page that no longer exists leaves its grid 0×0.
void Sprites::rebuild_grids() {
    // A new cell size: every grid is cut anew, all of it dirty.
    for (auto& g : grids_) {
        const Page* p = graphics_.find_page(g.page);
        g.columns = p ? (p->width + cell_w_ - 1) / cell_w_ : 0;
        g.rows = p ? (p->height + cell_h_ - 1) / cell_h_ : 0;
        g.cells.assign(static_cast<size_t>(g.columns) * static_cast<size_t>(g.rows), 1);
        g.dirty = true;
    }
}

// Keeps a grid only while sprites reference it, while it is permanent, or while it belongs to the
// screen page.
void Sprites::free_unused_grids() {
    grids_.remove_if([&](const RedrawGrid& g) {
        if (g.references > 0 || g.permanent || g.page == screen_) return false;
        return true;
    });
}

// =============================================================================================
// [SECTION] Marking
// =============================================================================================

void Sprites::mark_dirty(PageId page, int32_t x, int32_t y, int32_t w, int32_t h) {
    // While update_lock is set, marks are dropped entirely, and they are not passed on through
    // sprites either.
    if (update_lock != 0 || page == kNoPage || w < 1 || h < 1) return;
    if (RedrawGrid* g = find_grid(page); g && g->columns > 0 && g->rows > 0) {
        // In 64 bits: scripts may mark absurd rectangles.
        int64_t c0 = std::max<int64_t>(0, x / cell_w_), r0 = std::max<int64_t>(0, y / cell_h_);
        int64_t c1 = std::min<int64_t>(g->columns - 1, (int64_t{x} + w - 1) / cell_w_);
        int64_t r1 = std::min<int64_t>(g->rows - 1, (int64_t{y} + h - 1) / cell_h_);
        if (c0 <= c1 && r0 <= r1) {
            g->dirty = true;
            for (int64_t r = r0; r <= r1; ++r)
                std::fill_n(g->cells.begin() + r * g->columns + c0, c1 - c0 + 1, uint8_t{1});
        }
    }
    // The screen shows nothing further, so marks stop there. Other pages hand the mark on to the
    // destination of every sprite that shows them, one level deeper each time.
    if (page == screen_ || marking_depth_ >= kMaxMarkingDepth) return;
    const Page* p = graphics_.find_page(page);
    ++marking_depth_;
    for (Sprite* s = head_; s; s = s->next) {
        if (s->destination == page) continue;
        bool is_source = s->source == page;
        // On an 8-bit page, a sprite also counts as showing this page when its source page uses
        // this page as its alpha.
        if (!is_source && p && p->is_8bit) {
            const Page* src = graphics_.find_page(s->source);
            is_source = src && src->alpha == page;
        }
        if (!s->rotation.rotatable) {
            if (is_source) {
                // Moves the rectangle from source coordinates to destination coordinates; for
                // example, source_x 10 and x 200 send page x 15 to 205. The result is clamped to
                // half the int32 range so that the later additions cannot overflow.
                int64_t mx = int64_t{x} + s->x - s->source_x, my = int64_t{y} + s->y - s->source_y;
                mark_dirty(s->destination, static_cast<int32_t>(std::clamp<int64_t>(mx, INT32_MIN / 2, INT32_MAX / 2)),
                           static_cast<int32_t>(std::clamp<int64_t>(my, INT32_MIN / 2, INT32_MAX / 2)), w, h);
            }
        } else if (s->rotation.buffer == page) {
            // A rotation buffer lands at the buffer position, so the mark only shifts.
            mark_dirty(s->destination, s->rotation.buffer_x + x, s->rotation.buffer_y + y, w, h);
        } else if (is_source) {
            // A change to a rotated sprite's source can move any of its pixels, so the whole
            // destination is marked, with the grid clipping 9999. The zero build_time keeps busy()
            // true until the buffer is built again.
            mark_dirty(s->destination, 0, 0, 9999, 9999);
            s->rotation.build_time = 0;
        }
    }
    --marking_depth_;
}

// Marks the sprite's own pixels on the page it shows them from; mark_dirty then carries the mark
// on to the destination.
void Sprites::mark_sprite_area(Sprite& s) {
    if (s.rotation.rotatable && s.rotation.buffer != kNoPage) {
        mark_dirty(s.rotation.buffer, 0, 0, s.rotation.buffer_w, s.rotation.buffer_h);
        return;
    }
    mark_dirty(s.source, s.source_x, s.source_y, s.width, s.height);
}

// =============================================================================================
// [SECTION] Window invalidation
// =============================================================================================

void Sprites::invalidate_window(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The window is flagged in sixteenths across and ninths down. Each comparison uses >=, so a
    // rectangle that only touches a band's start also flags that band; for example, with H 900, y
    // 150 and h 60 flag rows 1 and 2.
    if (screen_ == kNoPage) return;
    const int64_t W = screen_w_, H = screen_h_;
    for (int r = 0; r < kPresentRows; ++r) {
        if (!(y < (r + 1) * H / 9 && int64_t{y} + h >= r * H / 9)) continue;
        for (int i = 0; i < kPresentColumns; ++i)
            if (x < (i + 1) * W / 16 && int64_t{x} + w >= i * W / 16) present_flags[r * kPresentColumns + i] = 1;
    }
}

void Sprites::invalidate_window_all() {
    present_flags.fill(1);
    present_everything = true;
}

// =============================================================================================
// [SECTION] Composition
// =============================================================================================

// One piece of a sprite: `src` of `source` to (dx, dy) of `dest`, both already clipped. The
// source page's draw mode picks the formula.
void Sprites::draw_piece(const Sprite& s, Page& dest, Page* dest_alpha, int32_t dx, int32_t dy, Rect src,
                         const Page& source, const Page* source_alpha) {
    // Add, multiply and lighten (modes 1, 3 and 4) apply only between 32-bit pages, and they leave
    // the destination alpha page untouched. The plain and blended copies fill the destination
    // alpha page with 0 over the rectangle actually drawn.
    const int t = s.transparency;
    ++stats.pieces_drawn;
    const int mode = source.draw_mode;
    if ((mode == 1 || mode == 3 || mode == 4) && source.bits_per_pixel == 32 && dest.bits_per_pixel == 32) {
        const draw::Kernels& k = draw::select_kernels();
        auto kernel = mode == 1 ? k.add_32 : mode == 3 ? k.multiply_32 : k.lighten_32;
        for (int32_t i = 0; i < src.h; ++i) {
            const uint8_t* sp = source.row(src.y + i) + static_cast<size_t>(src.x) * 4;
            uint8_t* dp = dest.row(dy + i) + static_cast<size_t>(dx) * 4;
            kernel(dp, sp, static_cast<size_t>(src.w), std::clamp(t, 0, 255));
        }
        return;
    }
    if (source_alpha) {
        draw::alpha_keyed_copy(source, *source_alpha, src, dest, dest_alpha, dx, dy, t);
        return;
    }
    Rect drawn = t == 0 ? draw::plain_copy(source, src, dest, dx, dy) : draw::blended_copy(source, src, dest, dx, dy, t);
    if (dest_alpha && !drawn.empty()) draw::fill(*dest_alpha, drawn, 0);
}

// What a sprite draws onto its destination: the page and rectangle it shows and where that
// rectangle lands. False when it shows nothing.
bool Sprites::resolve_piece(const Sprite& s, Piece& piece) {
    // Four cases, in order: a built rotation buffer, an unbuilt rotatable sprite, a blend page,
    // and the plain source rectangle.
    piece.sprite = &s;
    const Page* source = nullptr;
    if (s.rotation.rotatable && s.rotation.buffer != kNoPage) {
        // The rotation buffer, whole, at the buffer position.
        source = graphics_.find_page(s.rotation.buffer);
        if (!source) return false;
        piece.src = {0, 0, source->width, source->height};
        piece.x = s.rotation.buffer_x;
        piece.y = s.rotation.buffer_y;
    } else if (s.rotation.rotatable) {
        // Not built yet: the source page from its origin, centred on the position.
        source = graphics_.find_page(s.source);
        if (!source) return false;
        piece.src = {0, 0, s.width, s.height};
        if (!clip_rect(*source, piece.src)) return false;
        // For example, an x of 100 with a width of 41 starts the piece at 80.
        piece.x = int64_t{s.x} - s.width / 2;
        piece.y = int64_t{s.y} - s.height / 2;
    } else if (s.blend_page != kNoPage) {
        source = graphics_.find_page(s.blend_page);
        if (!source) return false;
        piece.src = {0, 0, source->width, source->height};
        piece.x = s.x;
        piece.y = s.y;
    } else {
        // The shown rectangle, clipped to the source page (a negative origin shrinks it; it still
        // lands at the position).
        source = graphics_.find_page(s.source);
        if (!source) return false;
        piece.src = {s.source_x, s.source_y, s.width, s.height};
        if (!clip_rect(*source, piece.src)) return false;
        piece.x = s.x;
        piece.y = s.y;
    }
    piece.source = source;
    // Resolves to nullptr when the alpha id names no page.
    piece.source_alpha = source->alpha != kNoPage ? graphics_.find_page(source->alpha) : nullptr;
    return true;
}

// Composing one grid: every run of adjacent dirty cells in a row of cells is redrawn as one strip
// (each pixel depends only on the sprites above it, so a strip gives the same bytes as its cells
// one by one), drawing the sprites that cover it bottom to top, each clipped to the strip.
void Sprites::compose(RedrawGrid& grid) {
    // The flag is cleared first, so a grid whose page has gone stops counting as dirty.
    if (!grid.dirty) return;
    grid.dirty = false;
    Page* dest = graphics_.find_page(grid.page);
    if (!dest) return;
    Page* dest_alpha = dest->alpha != kNoPage ? graphics_.find_page(dest->alpha) : nullptr;
    const bool is_screen = grid.page == screen_;

    pieces_.clear();
    // Walks from tail_ back to head_, so pieces_ holds the bottom sprite first and each later
    // piece paints over the earlier ones.
    for (const Sprite* s = tail_; s; s = s->previous) {
        if (s->destination != grid.page || s->hidden()) continue;
        Piece piece;
        if (resolve_piece(*s, piece)) pieces_.push_back(piece);
    }

    for (int32_t row = 0; row < grid.rows; ++row) {
        uint8_t* cells = grid.cells.data() + static_cast<size_t>(row) * grid.columns;
        for (int32_t col = 0; col < grid.columns;) {
            if (!cells[col]) {
                ++col;
                continue;
            }
            int32_t first = col;
            while (col < grid.columns && cells[col]) cells[col++] = 0;
            stats.cells_composed += col - first;
            const int32_t x0 = first * cell_w_, y0 = row * cell_h_;
            // The last strip is cut at the page edge; for example, with a width of 1000 and
            // cell_w_ 63, the strip at column 15 starts at 945 and is 55 wide.
            const int32_t w = std::min(col * cell_w_, dest->width) - x0, h = std::min(cell_h_, dest->height - y0);
            for (const Piece& p : pieces_) {
                // Intersects the piece with the strip in 64 bits, then offsets the source
                // rectangle by the same amount that the piece was clipped.
                int64_t left = std::max<int64_t>(p.x, x0), top = std::max<int64_t>(p.y, y0);
                int64_t right = std::min<int64_t>(p.x + p.src.w, int64_t{x0} + w);
                int64_t bottom = std::min<int64_t>(p.y + p.src.h, int64_t{y0} + h);
                if (right <= left || bottom <= top) continue;
                Rect part{p.src.x + static_cast<int32_t>(left - p.x), p.src.y + static_cast<int32_t>(top - p.y),
                          static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
                draw_piece(*p.sprite, *dest, dest_alpha, static_cast<int32_t>(left), static_cast<int32_t>(top), part,
                           *p.source, p.source_alpha);
            }
            if (is_screen) invalidate_window(x0, y0, w, h);
        }
    }
}

// Work is pending while any grid is dirty, while a sprite moves, animates or fades, or while a
// rotatable sprite turns, scales or waits for its buffer.
bool Sprites::busy() const {
    for (const RedrawGrid& g : grids_)
        if (g.dirty) return true;
    for (const Sprite* s = head_; s; s = s->next) {
        if (s->move.state == 1 || s->animation.state != 0 || s->alpha.state != 0) return true;
        if (s->rotation.rotatable && (s->rotate.state != 0 || s->scale_x.state != 0 || s->scale_y.state != 0 ||
                                      s->rotation.build_time == 0))
            return true;
    }
    return false;
}

// Off-screen sprites are advanced and their pages composed before the screen's sprites, so the
// screen draws the intermediate pages' fresh content. Advancing still happens under update_lock;
// only composition is skipped.
void Sprites::update_all(uint32_t now) {
    ensure_screen();
    for (Sprite* s = head_; s; s = s->next)
        if (s->destination != screen_) advance(*s, now);
    if (update_lock == 0)
        for (auto& g : grids_)
            if (g.page != screen_) compose(g);
    for (Sprite* s = head_; s; s = s->next)
        if (s->destination == screen_) advance(*s, now);
    if (update_lock == 0)
        if (RedrawGrid* g = find_grid(screen_)) compose(*g);
    free_unused_grids();
}

// =============================================================================================
// [SECTION] Paste
// =============================================================================================

void Sprites::paste(Sprite& s, Page& page, int32_t x, int32_t y) {
    // Draws the sprite once, straight onto `page`, outside the grids. The pasted area is then
    // marked so that sprites showing `page` are updated.
    if (s.hidden()) return;
    const Page* source = graphics_.find_page(s.rotation.rotatable && s.rotation.buffer ? s.rotation.buffer : s.source);
    if (!source) return;
    Rect src = s.rotation.rotatable && s.rotation.buffer ? Rect{0, 0, source->width, source->height}
                                                         : Rect{s.source_x, s.source_y, s.width, s.height};
    if (!clip_rect(*source, src)) return;
    int32_t dx = x, dy = y;
    // clip_copy trims src, dx and dy together to both pages.
    if (!clip_copy(source->width, source->height, src, page.width, page.height, dx, dy)) return;
    Page* page_alpha = page.alpha != kNoPage ? graphics_.find_page(page.alpha) : nullptr;
    const Page* source_alpha = source->alpha != kNoPage ? graphics_.find_page(source->alpha) : nullptr;
    draw_piece(s, page, page_alpha, dx, dy, src, *source, source_alpha);
    mark_dirty(page.id, dx, dy, src.w, src.h);
}

} // namespace tavrin
