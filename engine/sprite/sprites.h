// Sprites and frame composition.
//
// A sprite shows a rectangle of one page (its source) at a position on another page (its
// destination, normally the screen page). The screen page is built only from sprites: where a
// part of a page has to be redrawn, the sprites that cover that part are drawn again, bottom to
// top. Every page that sprites are drawn onto has a redraw grid of coarse cells (16 x 9 over the
// screen); anything that changes what part of a page should look like marks that rectangle, and
// the mark travels on through every sprite that shows the changed page. Once per frame every
// sprite's programs are advanced and the dirty cells of every grid are composed again.
//
// Index
// - sprite_list.cpp      [SECTION]s: the list, creation, release, priority, reset
// - redraw.cpp           marking, grids, composing cells, drawing pieces, the frame update
// - sprite_motion.cpp    the move and transparency programs, frame animation
// - sprite_syscalls.cpp  the system calls
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "graphics/page.h"
#include "platform/window.h"
#include "script/syscall.h"

namespace tavrin {

struct Engine;
class Graphics;

using SpriteId = uint32_t;
inline constexpr SpriteId kNoSprite = 0;
// The position of a sprite that has not been placed yet.
inline constexpr int32_t kUnplaced = 100000;

// A timed program's step: a value (frame number or transparency) and its duration in ms
// (negative: hold the value and stop).
struct ProgramStep {
    int32_t value = 0;
    int32_t duration = 0;
};

struct MoveProgram {
    int32_t state = 0; // 0 idle, 1 running, 2 finished
    int32_t flags = 0; // easing flags of the time word
    uint32_t start_time = 0;
    int32_t duration = 0;
    int32_t start_x = 0, start_y = 0;
    int32_t delta_x = 0, delta_y = 0;
};

// A stepped program: frame animation (64 steps) or transparency (32 steps).
template <size_t N>
struct SteppedProgram {
    int32_t state = 0; // 0 stopped, 1 running, 2 running and wrapped at least once
    uint32_t step_start = 0;
    int32_t step_duration = 0;
    int32_t index = -1;
    int32_t start_value = 0; // transparency: the value the current step starts from
    int32_t count = 0;
    std::array<ProgramStep, N> steps{};
};

inline constexpr size_t kAnimationSteps = 64;
inline constexpr size_t kAlphaSteps = 32;

// A rotatable sprite is drawn from its rotation buffer: a private page into which its image is
// drawn rotated and scaled whenever the angle, a scale, the position or the frame changes.
struct RotationState {
    bool rotatable = false;
    PageId buffer = kNoPage;
    uint32_t build_time = 0; // 0: stale, rebuilt before the next drawing
    int32_t buffer_w = 0, buffer_h = 0;
    int32_t buffer_x = 0, buffer_y = 0; // on the destination page
};

struct RotationProgram {
    int32_t state = 0; // 0 idle, 1 timed, 2 endless
    float angle = 0.0f, start_angle = 0.0f, end_angle = 0.0f; // degrees
    uint32_t start_time = 0;
    int32_t duration = 0;
};

struct ScaleStep {
    float value = 1.0f;
    int32_t duration = 0; // a time word: easing flags in the high bits
};

// A horizontal or vertical scale program: stepped like the transparency program, each step's
// duration a time word with easing.
struct ScaleProgram {
    int32_t state = 0;
    float current = 1.0f;
    uint32_t step_start = 0;
    int32_t step_duration = 0;
    int32_t index = -1;
    float start_value = 1.0f;
    int32_t count = 0;
    int32_t flags = 0; // easing flags of the current step
    std::array<ScaleStep, 32> steps{};
};

// Cross-fading between successive frames of a frame animation.
struct SmoothAnimation {
    bool enabled = false;
    uint32_t last_blend = 0;
    bool frame_advanced = false;
    int32_t next_x = 0, next_y = 0; // source position of the following frame
};

struct Sprite {
    SpriteId id = kNoSprite;
    PageId source = kNoPage;
    int32_t source_x = 0, source_y = 0;
    int32_t width = 0, height = 0;
    PageId destination = kNoPage;
    int32_t x = kUnplaced, y = kUnplaced;
    bool owns_page = false;
    int32_t home_x = 0, home_y = 0;
    int32_t transparency = 0; // 0 opaque .. 255 invisible
    SpriteId group = kNoSprite;
    int32_t hide_counter = 0; // negative: hidden
    bool changed = false;     // its area was already marked in this frame
    MoveProgram move;
    SteppedProgram<kAnimationSteps> animation;
    bool catch_up = false;
    SteppedProgram<kAlphaSteps> alpha;
    SmoothAnimation smooth;
    PageId blend_page = kNoPage; // 32-bit, the sprite's size; drawn instead of the source
    RotationState rotation;
    RotationProgram rotate;
    ScaleProgram scale_x, scale_y;
    bool permanent = false;
    Sprite* previous = nullptr; // towards the head (top)
    Sprite* next = nullptr;     // towards the tail (bottom)

    bool hidden() const { return hide_counter != 0 || transparency >= 255; }
};

// The redraw grid of one page.
struct RedrawGrid {
    PageId page = kNoPage;
    int32_t references = 0;
    bool dirty = false;
    int32_t columns = 0, rows = 0;
    std::vector<uint8_t> cells; // columns * rows, row by row; 1 dirty
    bool permanent = false;
};

// What a frame update did, for tests and benchmarks.
struct FrameStats {
    int64_t cells_composed = 0;
    int64_t pieces_drawn = 0;
};

class Sprites {
public:
    Sprites(Engine& engine);
    ~Sprites();
    Sprites(const Sprites&) = delete;
    Sprites& operator=(const Sprites&) = delete;

    // --- The screen page ------------------------------------------------------------------
    // Creates the screen page (CLIENT_WIDTH x CLIENT_HEIGHT, 32-bit, cleared, protected) and its
    // grid when there is none yet.
    void ensure_screen();
    PageId screen() const { return screen_; }
    int32_t screen_width() const { return screen_w_; }
    int32_t screen_height() const { return screen_h_; }
    // set_frontbuffer: false when `page` is not a page.
    bool set_screen(PageId page);

    // --- The list ---------------------------------------------------------------------------
    Sprite* find(SpriteId id);
    Sprite* head() { return head_; } // topmost
    Sprite* tail() { return tail_; } // bottommost
    size_t count() const { return sprites_.size(); }
    // A new sprite at the head of the list (not placed yet). Sizes below 1 must be raised by
    // the caller.
    Sprite& create(PageId source, Rect rect, PageId destination);
    void release(Sprite& s);
    void unlink(Sprite& s);
    void insert_above(Sprite& s, Sprite* below); // below null: at the tail
    void insert_below(Sprite& s, Sprite* above); // above null: at the head
    // Reset of every sprite (game reset): non-permanent sprites go, then every unprotected page.
    void reset_all();
    // After "$init@GLOBAL": every sprite and grid is permanent, every page protected.
    void mark_permanent_all();
    bool page_shown(PageId page) const;
    // True while a frame would change something: a cell is marked or a program runs.
    bool busy() const;

    // --- Marking and composition --------------------------------------------------------------
    void mark_dirty(PageId page, int32_t x, int32_t y, int32_t w, int32_t h);
    // The area a sprite covers on its destination: its rotation buffer for a rotatable sprite,
    // else its shown rectangle of the source page.
    void mark_sprite_area(Sprite& s);
    // The per-frame update: advance the programs, compose every dirty grid (intermediate pages
    // first, then the screen).
    void update_all(uint32_t now);
    // Brings one sprite's programs up to `now` and rebuilds its rotation buffer when stale.
    void advance(Sprite& s, uint32_t now);
    void rebuild_rotation_buffer(Sprite& s, uint32_t now);
    int32_t update_lock = 0;
    FrameStats stats;

    // Draws the sprite as it looks now into `page` at (x, y) (sprite_paste).
    void paste(Sprite& s, Page& page, int32_t x, int32_t y);

    // --- Presentation flags ---------------------------------------------------------------------
    // Strips of the screen page changed since the window last showed them.
    std::array<uint8_t, kPresentRows * kPresentColumns> present_flags{};
    bool present_everything = true;
    void invalidate_window(int32_t x, int32_t y, int32_t w, int32_t h);
    void invalidate_window_all();

    // Cell size of the grids (from the screen size).
    int32_t cell_width() const { return cell_w_; }
    int32_t cell_height() const { return cell_h_; }
    const RedrawGrid* grid_of(PageId page) const;

private:
    friend struct SpriteAccess;
    RedrawGrid* find_grid(PageId page);
    RedrawGrid& grid_for(PageId page, bool at_tail);
    void rebuild_grids();
    void free_unused_grids();
    // A sprite's part of a composition: its page, the rectangle shown and where it lands.
    struct Piece {
        const Sprite* sprite = nullptr;
        const Page* source = nullptr;
        const Page* source_alpha = nullptr;
        Rect src;
        int64_t x = 0, y = 0;
    };
    bool resolve_piece(const Sprite& s, Piece& piece);
    void compose(RedrawGrid& grid);
    void draw_piece(const Sprite& s, Page& dest, Page* dest_alpha, int32_t dx, int32_t dy, Rect src, const Page& source,
                    const Page* source_alpha);
    void release_sprite_pages(Sprite& s);
    void set_screen_size(int32_t w, int32_t h);

    Engine& engine_;
    Graphics& graphics_;
    std::unordered_map<SpriteId, std::unique_ptr<Sprite>> sprites_;
    Sprite* head_ = nullptr;
    Sprite* tail_ = nullptr;
    // Sprite ids count up from here, so that a sprite handle is never also a page handle (calls
    // such as get_alfapage take either).
    SpriteId last_id_ = 0x10000000;
    std::list<RedrawGrid> grids_;
    PageId screen_ = kNoPage;
    int32_t screen_w_ = 0, screen_h_ = 0;
    int32_t cell_w_ = 40, cell_h_ = 54;
    int32_t marking_depth_ = 0;
    std::vector<Piece> pieces_; // reused by every composition
};

std::span<const SysCall> sprite_syscalls();
std::span<const SysCall> motion_syscalls();
std::span<const SysCall> screen_syscalls();

} // namespace tavrin
