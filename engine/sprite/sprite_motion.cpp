// The timed programs of a sprite: the move, the frame animation and the transparency program.
// Programs are not stepped per frame: each advance evaluates them against the elapsed
// milliseconds of the frame clock, so a slow frame rate shows the same motion with fewer
// in-between pictures.
#include "sprite/sprite_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine.h"
#include "sprite/sprites.h"

namespace tavrin {

// =============================================================================================
// [SECTION] Easing
// =============================================================================================

double ease(double t, bool ease_in, bool ease_out) {
    constexpr double kPi = 3.1415926535;
    if (ease_in) return 1.0 - std::sin((1.0 - t) * kPi / 2);
    if (ease_out) return std::sin(t * kPi / 2);
    return t;
}

// =============================================================================================
// [SECTION] The move
// =============================================================================================

void start_move(Sprites& sprites, Sprite& s, int32_t x, int32_t y, int32_t time_word, uint32_t now) {
    int32_t from_x = s.x, from_y = s.y;
    if (s.move.state == 1 && s.move.duration == 0) { // a jump not drawn yet: go on from its target
        from_x = s.move.start_x + s.move.delta_x;
        from_y = s.move.start_y + s.move.delta_y;
    }
    sprites.mark_sprite_area(s);
    s.move.start_x = from_x;
    s.move.start_y = from_y;
    s.move.delta_x = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(from_x));
    s.move.delta_y = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(from_y));
    s.move.duration = static_cast<int32_t>(static_cast<uint32_t>(time_word) & kTimeWordDuration);
    s.move.flags = static_cast<int32_t>(static_cast<uint32_t>(time_word) & kTimeWordFlags);
    s.move.state = 1;
    s.move.start_time = now;
}

void advance_move(Sprites& sprites, Sprite& s, uint32_t now) {
    MoveProgram& m = s.move;
    if (m.state != 1) return;
    int64_t e = static_cast<int32_t>(now - m.start_time);
    if (e >= m.duration) {
        m.state = 2;
        e = m.duration;
    }
    int32_t nx, ny;
    if (m.duration == 0) {
        nx = static_cast<int32_t>(static_cast<uint32_t>(m.start_x) + static_cast<uint32_t>(m.delta_x));
        ny = static_cast<int32_t>(static_cast<uint32_t>(m.start_y) + static_cast<uint32_t>(m.delta_y));
    } else {
        double t = static_cast<double>(e) / m.duration;
        double fx = ease(t, m.flags & kEaseInX, m.flags & kEaseOutX);
        double fy = ease(t, m.flags & kEaseInY, m.flags & kEaseOutY);
        nx = static_cast<int32_t>(std::trunc(m.start_x + m.delta_x * fx));
        ny = static_cast<int32_t>(std::trunc(m.start_y + m.delta_y * fy));
    }
    if (nx == s.x && ny == s.y) return;
    if (!s.rotation.rotatable) {
        sprites.mark_dirty(s.destination, s.x, s.y, s.width, s.height);
        s.x = nx;
        s.y = ny;
        sprites.mark_dirty(s.destination, s.x, s.y, s.width, s.height);
    } else {
        s.x = nx;
        s.y = ny;
        s.rotation.build_time = 0;
    }
}

// =============================================================================================
// [SECTION] Stepped programs
// =============================================================================================

// Steps a program up to `now`. `on_leave` is told the index of each step that is left. Returns
// the time elapsed in the current step.
template <size_t N, typename OnLeave>
int64_t step_program(SteppedProgram<N>& p, uint32_t now, OnLeave on_leave) {
    int64_t e = std::llabs(static_cast<int64_t>(static_cast<int32_t>(now - p.step_start)));
    if (p.count <= 0) {
        p.state = 0;
        return 0;
    }
    if (e >= p.step_duration) {
        for (int i = 0; i < 100; ++i) {
            if (p.index >= 0) on_leave(p.index);
            if (++p.index >= p.count) {
                p.index = 0;
                p.state = 2;
            }
            int32_t next = p.steps[static_cast<size_t>(p.index)].duration;
            if (next < 0) {
                p.state = 0;
                p.step_duration = next; // the held value shows from now on
                e = 0;
                break;
            }
            e -= p.step_duration;
            p.step_duration = next;
            if (e < p.step_duration) break;
        }
    }
    p.step_start = now - static_cast<uint32_t>(e);
    return e;
}

// The source rectangle of frame `n`: frames are sprite-sized cells of the source page, counted
// row by row; -2 is the rectangle given at creation.
static void frame_origin(const Sprites& sprites, Engine& engine, const Sprite& s, int32_t n, int32_t& x, int32_t& y) {
    (void)sprites;
    if (n == -2) {
        x = s.home_x;
        y = s.home_y;
        return;
    }
    const Page* page = engine.graphics.find_page(s.source);
    int32_t columns = std::max(1, page && s.width > 0 ? page->width / s.width : 1);
    x = static_cast<int32_t>(int64_t{s.width} * (n % columns));
    y = static_cast<int32_t>(int64_t{s.height} * (n / columns));
}

void advance_animation(Sprites& sprites, Engine& engine, Sprite& s, uint32_t now) {
    auto& p = s.animation;
    if (p.state == 0) return;
    step_program(p, now, [](int32_t) {});
    if (p.index < 0) return;
    int32_t x, y;
    frame_origin(sprites, engine, s, p.steps[static_cast<size_t>(p.index)].value, x, y);
    if (x == s.source_x && y == s.source_y) return;
    if (!s.changed) sprites.mark_sprite_area(s);
    s.source_x = x;
    s.source_y = y;
    sprites.mark_sprite_area(s);
    s.changed = true;
}

void advance_alpha(Sprites& sprites, Sprite& s, uint32_t now) {
    auto& p = s.alpha;
    if (p.state == 0) return;
    int64_t c = step_program(p, now, [&p](int32_t left) { p.start_value = p.steps[static_cast<size_t>(left)].value; });
    if (p.index < 0) return;
    int64_t d = p.step_duration, a = p.start_value, b = p.steps[static_cast<size_t>(p.index)].value;
    int64_t value = d < 1 ? b : ((d - c) * a + c * b) / d;
    int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255));
    if (v == s.transparency) return;
    s.transparency = v;
    sprites.mark_sprite_area(s);
}

void Sprites::advance(Sprite& s, uint32_t now) {
    s.changed = false;
    advance_move(*this, s, now);
    advance_animation(*this, engine_, s, now);
    advance_alpha(*this, s, now);
}

} // namespace tavrin
