// The start of the game and the outer loop: reset, load the start object, run "$init@GLOBAL"
// once, then start (and restart, and reload) the game until the program ends.
#pragma once
#include <cstdint>
#include <string>

namespace tavrin {

struct Engine;

// The engine's fixed start event: every hook of this event runs when a game starts, restarts or
// has been loaded, with three values: the load result (0 on a plain start), an empty string, and
// 1 after a load (else 0).
inline constexpr char kStartEventName[] = "game_start";

// The game reset: variables, threads and hooks, then sprites, grids and every unprotected page.
void reset_game(Engine& engine);

// Runs the initialisation and the outer loop. Returns only when the loop is left for good (the
// normal ends, system_end and closing the window, leave the process directly).
int run_game(Engine& engine);

} // namespace tavrin
