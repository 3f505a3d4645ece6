// The timed programs of a sprite: the move, the frame animation and the transparency program.
// Programs are not stepped per frame: each advance evaluates them against the elapsed
// milliseconds of the frame clock, so a slow frame rate shows the same motion with fewer
// in-between pictures.
#include "sprite/sprite_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine.h"
#include "graphics/draw/page_ops.h"
#include "sprite/sprites.h"

namespace tavrin {

// =============================================================================================
// [SECTION] Easing
// =============================================================================================

double ease(double t, bool ease_in, bool ease_out) {
    constexpr double kPi = 3.1415926535;
    // Ease-in starts slowly: 1 − sin((1 − t)·π/2), so t = 0.5 gives about 0.29 and t = 1 gives 1.
    // It is tested first, so with both flags set ease-out is ignored. Ease-out is sin(t·π/2),
    // about 0.71 at t = 0.5.
    if (ease_in) return 1.0 - std::sin((1.0 - t) * kPi / 2);
    if (ease_out) return std::sin(t * kPi / 2);
    return t;
}

// =============================================================================================
// [SECTION] The move
// =============================================================================================

void start_move(Sprites& sprites, Sprite& s, int32_t x, int32_t y, int32_t time_word, uint32_t now) {
    // The move starts from the drawn position unless a jump is still pending.
    int32_t from_x = s.x, from_y = s.y;
    if (s.move.state == 1 && s.move.duration == 0) { // a jump not drawn yet: go on from its target
        from_x = s.move.start_x + s.move.delta_x;
        from_y = s.move.start_y + s.move.delta_y;
    }
    sprites.mark_sprite_area(s);
    s.move.start_x = from_x;
    s.move.start_y = from_y;
    // The subtraction is done in unsigned arithmetic, so a difference too large for int32 wraps
    // instead of overflowing. advance_move adds it back the same way for a jump.
    s.move.delta_x = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(from_x));
    s.move.delta_y = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(from_y));
    // The header's masks split the time word. The duration part sets the length, and the flags
    // part picks the easing for each axis in advance_move.
    s.move.duration = static_cast<int32_t>(static_cast<uint32_t>(time_word) & kTimeWordDuration);
    s.move.flags = static_cast<int32_t>(static_cast<uint32_t>(time_word) & kTimeWordFlags);
    // State 1 is running, and advance_move turns it into 2 once the duration has passed. Waits and
    // sprite_is_move look only for 1.
    s.move.state = 1;
    s.move.start_time = now;
}

void advance_move(Sprites& sprites, Sprite& s, uint32_t now) {
    MoveProgram& m = s.move;
    if (m.state != 1) return;
    // The unsigned clock difference is read as int32, so elapsed time stays right across a clock
    // wrap.
    int64_t e = static_cast<int32_t>(now - m.start_time);
    // Reaching the end clamps the elapsed time. The last position is then start plus the whole
    // delta, since every easing curve gives 1 at t = 1.
    if (e >= m.duration) {
        m.state = 2;
        e = m.duration;
    }
    int32_t nx, ny;
    // A zero duration is a jump: the target is taken directly, with no division by the duration.
    if (m.duration == 0) {
        nx = static_cast<int32_t>(static_cast<uint32_t>(m.start_x) + static_cast<uint32_t>(m.delta_x));
        ny = static_cast<int32_t>(static_cast<uint32_t>(m.start_y) + static_cast<uint32_t>(m.delta_y));
    } else {
        // Example: duration 400, 100 ms in and delta_x 80 give t = 0.25. Linear easing moves 20;
        // ease-out gives sin(π/8) ≈ 0.383, so 30.6, truncated to 30.
        double t = static_cast<double>(e) / m.duration;
        double fx = ease(t, m.flags & kEaseInX, m.flags & kEaseOutX);
        double fy = ease(t, m.flags & kEaseInY, m.flags & kEaseOutY);
        nx = static_cast<int32_t>(std::trunc(m.start_x + m.delta_x * fx));
        ny = static_cast<int32_t>(std::trunc(m.start_y + m.delta_y * fy));
    }
    // An unchanged position marks nothing, so a slow move that has not reached the next pixel
    // costs no redraw.
    if (nx == s.x && ny == s.y) return;
    if (!s.rotation.rotatable) {
        // The old rectangle is marked before the change and the new one after it, so both the
        // uncovered area and the newly covered area are redrawn.
        sprites.mark_dirty(s.destination, s.x, s.y, s.width, s.height);
        s.x = nx;
        s.y = ny;
        sprites.mark_dirty(s.destination, s.x, s.y, s.width, s.height);
    } else {
        s.x = nx;
        s.y = ny;
        // A rotatable sprite is drawn from its rotation buffer. Clearing build_time makes
        // Sprites::advance rebuild it.
        s.rotation.build_time = 0;
    }
}

// =============================================================================================
// [SECTION] Stepped programs
// =============================================================================================

// Steps a program up to `now`: `duration_of` gives a step's duration, `on_leave` is told the
// index of each step that is left. Returns the time elapsed in the current step.
template <typename Program, typename DurationOf, typename OnLeave>
int64_t step_program(Program& p, uint32_t now, DurationOf duration_of, OnLeave on_leave) {
    // This is the elapsed time in the current step, read through int32 so it stays right across a
    // clock wrap. The absolute value makes a clock that reads earlier than step_start count as
    // forward time.
    int64_t e = std::llabs(static_cast<int64_t>(static_cast<int32_t>(now - p.step_start)));
    // An empty program stops at once and leaves index untouched.
    if (p.count <= 0) {
        p.state = 0;
        return 0;
    }
    if (e >= p.step_duration) {
        // Each pass leaves one step. The limit of 100 passes bounds the work when many steps are
        // short, and any time still over stays in e for the next call.
        for (int i = 0; i < 100; ++i) {
            // Index −1 means no step has been entered yet. The first pass therefore leaves nothing
            // and enters step 0, and step_duration 0 subtracts nothing.
            if (p.index >= 0) on_leave(p.index);
            // Passing the last step wraps to step 0 and sets state 2. The program keeps looping,
            // but waits, which look for state 1, end.
            if (++p.index >= p.count) {
                p.index = 0;
                p.state = 2;
            }
            int32_t next = duration_of(p.index);
            // A negative duration marks a held step: the program stops on it (state 0) and the
            // step is never left.
            if (next < 0) {
                p.state = 0;
                p.step_duration = next; // the held value shows from now on
                e = 0;
                break;
            }
            // Example: durations 100 and 200 from a fresh start with 250 ms elapsed. Step 0 is
            // entered with e = 250 and left with e = 150, then step 1 is entered. Since 150 < 200
            // the loop ends and 150 is returned.
            e -= p.step_duration;
            p.step_duration = next;
            if (e < p.step_duration) break;
        }
    }
    // step_start is rebased to the start of the current step, so the next call measures from there
    // and the leftover time is kept.
    p.step_start = now - static_cast<uint32_t>(e);
    return e;
}

template <size_t N> int64_t step_program(SteppedProgram<N>& p, uint32_t now, auto on_leave) {
    return step_program(p, now, [&p](int32_t i) { return p.steps[static_cast<size_t>(i)].duration; }, on_leave);
}

// The source rectangle of frame `n`: frames are sprite-sized cells of the source page, counted
// row by row; -2 is the rectangle given at creation.
static void frame_origin(Engine& engine, const Sprite& s, int32_t n, int32_t& x, int32_t& y) {
    if (n == -2) {
        x = s.home_x;
        y = s.home_y;
        return;
    }
    const Page* page = engine.graphics.find_page(s.source);
    // Columns are the page width over the sprite width, at least 1, and 1 when the page is missing
    // or the width is not positive. Example: a page 640 wide and a sprite 64 wide give 10 columns,
    // so frame 23 starts at x = 192, y = 2·height.
    int32_t columns = std::max(1, page && s.width > 0 ? page->width / s.width : 1);
    x = static_cast<int32_t>(int64_t{s.width} * (n % columns));
    y = static_cast<int32_t>(int64_t{s.height} * (n / columns));
}

void advance_animation(Sprites& sprites, Engine& engine, Sprite& s, uint32_t now) {
    auto& p = s.animation;
    // State 0 is stopped, and the frame last set stays shown.
    if (p.state == 0) return;
    step_program(p, now, [](int32_t) {});
    // No step has been entered, so no frame is chosen yet.
    if (p.index < 0) return;
    int32_t x, y;
    frame_origin(engine, s, p.steps[static_cast<size_t>(p.index)].value, x, y);
    if (x == s.source_x && y == s.source_y) return;
    // Sprites::advance clears changed first, so the old area is marked once per advance.
    if (!s.changed) sprites.mark_sprite_area(s);
    s.source_x = x;
    s.source_y = y;
    sprites.mark_sprite_area(s);
    s.changed = true;
    // frame_advanced makes advance_smooth look up the following frame and blend at once.
    s.smooth.frame_advanced = true;
    s.rotation.build_time = 0;
}

// =============================================================================================
// [SECTION] Smooth animation
// =============================================================================================

// Cross-fades the current frame into the following one over the length of the current step:
// the blend page holds the mix and composition draws it instead of the source rectangle.
void advance_smooth(Sprites& sprites, Engine& engine, Sprite& s, uint32_t now) {
    SmoothAnimation& m = s.smooth;
    if (!m.enabled) return;
    auto& p = s.animation;
    bool advanced = m.frame_advanced;
    // Without a new frame, the blend is refreshed at most every 50 ms of clock time.
    if (!advanced && static_cast<int32_t>(now - m.last_blend) < 50) return;
    if (advanced && p.count > 0 && p.index >= 0) {
        // The following frame wraps to step 0 after the last step, matching the loop in
        // step_program.
        int32_t next = p.index + 1 >= p.count ? 0 : p.index + 1;
        frame_origin(engine, s, p.steps[static_cast<size_t>(next)].value, m.next_x, m.next_y);
        s.rotation.build_time = 0;
    }
    // A following frame at the same cell leaves nothing to fade.
    if (!advanced && m.next_x == s.source_x && m.next_y == s.source_y) return;
    m.frame_advanced = false;
    m.last_blend = now;

    Graphics& g = engine.graphics;
    Page* blend = g.find_page(s.blend_page);
    const Page* source = g.find_page(s.source);
    if (!blend || !source) return;
    // Durations below 2, including a held step's negative one, count as 1, so the division below
    // never uses zero or a negative number.
    int64_t duration = p.step_duration < 2 ? 1 : p.step_duration;
    // The level falls from 255 at the step's start to 0 at its end. Example: a 200 ms step, 50 ms
    // in, gives 255 − 50·255/200 = 192.
    int64_t level = 255 - std::llabs(static_cast<int64_t>(static_cast<int32_t>(now - p.step_start))) * 255 / duration;
    int32_t L = static_cast<int32_t>(std::clamp<int64_t>(level, 0, 255));
    Page* blend_alpha = g.find_page(blend->alpha);
    const Page* source_alpha = g.find_page(source->alpha);
    Rect current{s.source_x, s.source_y, s.width, s.height};
    // The current frame is copied plainly first, so each blend starts from the plain cell rather
    // than from the previous mix.
    draw::plain_copy(*source, current, *blend, 0, 0);
    // Alpha pages get the same copies only when both the blend page and the source page have one.
    if (blend_alpha && source_alpha) draw::plain_copy(*source_alpha, current, *blend_alpha, 0, 0);
    // A stopped program, or a level of 255 at the very start of a step, shows the current frame
    // alone.
    if (p.state != 0 && L != 255) {
        Rect following{m.next_x, m.next_y, s.width, s.height};
        draw::blended_copy(*source, following, *blend, 0, 0, L);
        if (blend_alpha && source_alpha) draw::blended_copy(*source_alpha, following, *blend_alpha, 0, 0, L);
    }
    sprites.mark_sprite_area(s);
}

void advance_alpha(Sprites& sprites, Sprite& s, uint32_t now) {
    auto& p = s.alpha;
    if (p.state == 0) return;
    // On leaving a step, its value becomes start_value, so the next step fades from where the last
    // one ended.
    int64_t c = step_program(p, now, [&p](int32_t left) { p.start_value = p.steps[static_cast<size_t>(left)].value; });
    if (p.index < 0) return;
    int64_t d = p.step_duration, a = p.start_value, b = p.steps[static_cast<size_t>(p.index)].value;
    // This is a linear mix over the step. Example: d = 200, c = 50, a = 0, b = 255 gives (150·0 +
    // 50·255)/200 = 63. A duration below 1, as on a held step, gives the step's value at once.
    int64_t value = d < 1 ? b : ((d - c) * a + c * b) / d;
    int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255));
    if (v == s.transparency) return;
    s.transparency = v;
    sprites.mark_sprite_area(s);
}

// =============================================================================================
// [SECTION] Rotation and scales
// =============================================================================================

void advance_rotation(Sprite& s, uint32_t now) {
    RotationProgram& r = s.rotate;
    if (r.state == 0) return;
    int64_t e = std::llabs(static_cast<int64_t>(static_cast<int32_t>(now - r.start_time)));
    // Only state 1 ends at its duration. State 2 keeps the same rate past it: with start 0, end 90
    // and duration 1000, the angle is 22.5 at 250 ms and 180 at 2000 ms.
    if (r.state == 1 && e >= r.duration) {
        e = r.duration;
        r.state = 0;
    }
    float angle = r.duration == 0 ? r.end_angle
                                  : r.start_angle + (r.end_angle - r.start_angle) / static_cast<float>(r.duration) *
                                                        static_cast<float>(e);
    if (angle == r.angle) return;
    r.angle = angle;
    s.rotation.build_time = 0;
}

void advance_scale(Sprite& s, ScaleProgram& p, bool horizontal, uint32_t now) {
    if (p.state == 0) return;
    // Scale durations are time words. Only the duration bits count for stepping, and the flags are
    // taken from the same word further down.
    auto duration_of = [&p](int32_t i) {
        return static_cast<int32_t>(static_cast<uint32_t>(p.steps[static_cast<size_t>(i)].duration) & kTimeWordDuration);
    };
    int64_t c = step_program(p, now, duration_of, [&p](int32_t left) { p.start_value = p.steps[static_cast<size_t>(left)].value; });
    if (p.index < 0) return;
    const ScaleStep& step = p.steps[static_cast<size_t>(p.index)];
    // The easing comes from the current step's own time word.
    p.flags = static_cast<int32_t>(static_cast<uint32_t>(step.duration) & kTimeWordFlags);
    double d = p.step_duration, a = p.start_value, b = step.value;
    double value = b;
    if (d >= 1) {
        // Progress is clamped to the step, so the result stays between a and b.
        double l = std::clamp<double>(static_cast<double>(c), 0.0, d);
        bool in = p.flags & (horizontal ? kEaseInX : kEaseInY), out = p.flags & (horizontal ? kEaseOutX : kEaseOutY);
        // Each axis eases by its own flags, otherwise the mix is linear. Example: a = 1.0, b =
        // 2.0, d = 400, l = 100 gives (300·1 + 100·2)/400 = 1.25.
        value = in || out ? a + (b - a) * ease(l / d, in, out) : ((d - l) * a + b * l) / d;
    }
    float v = static_cast<float>(value);
    if (v == p.current) return;
    p.current = v;
    s.rotation.build_time = 0;
}

void Sprites::advance(Sprite& s, uint32_t now) {
    // Clearing changed lets advance_animation mark the old area once per advance.
    s.changed = false;
    advance_move(*this, s, now);
    // The animation runs before advance_smooth because it sets the frame_advanced and index values
    // that advance_smooth reads.
    advance_animation(*this, engine_, s, now);
    advance_smooth(*this, engine_, s, now);
    advance_alpha(*this, s, now);
    // Rotation and scales only affect a rotatable sprite, so a plain one skips them.
    if (!s.rotation.rotatable) return;
    advance_rotation(s, now);
    advance_scale(s, s.scale_x, true, now);
    advance_scale(s, s.scale_y, false, now);
    // The buffer is rebuilt once, after every program has had its turn to clear build_time. A
    // hidden sprite keeps build_time 0 and is left for a later advance.
    if (s.rotation.build_time == 0 && !s.hidden()) rebuild_rotation_buffer(s, now);
}

} // namespace tavrin
