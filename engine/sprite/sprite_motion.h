// The timed programs of a sprite (move, frame animation, transparency) and their time words.
#pragma once
#include <cstdint>

namespace tavrin {

struct Engine;
struct Sprite;
class Sprites;

// A time word carries easing flags in its high bits beside the duration.
inline constexpr uint32_t kTimeWordDuration = 0x84FFFFFFu;
inline constexpr uint32_t kTimeWordFlags = 0x78000000u;
inline constexpr int32_t kEaseInX = 0x40000000, kEaseOutX = 0x20000000;
inline constexpr int32_t kEaseInY = 0x10000000, kEaseOutY = 0x08000000;

// The easing curve over the fraction t of a step; ease-in wins when both are set.
double ease(double t, bool ease_in, bool ease_out);

// sprite_move: from the current position (or a pending jump's target) to (x, y).
void start_move(Sprites& sprites, Sprite& s, int32_t x, int32_t y, int32_t time_word, uint32_t now);
void advance_move(Sprites& sprites, Sprite& s, uint32_t now);
void advance_animation(Sprites& sprites, Engine& engine, Sprite& s, uint32_t now);
void advance_alpha(Sprites& sprites, Sprite& s, uint32_t now);

} // namespace tavrin
