// The start of the game and the outer loop: reset, load the start object, run "$init@GLOBAL"
// once, then start (and restart, and reload) the game until the program ends.
#pragma once
#include <cstdint>
#include <iterator>
#include <string>

namespace tavrin {

struct Engine;

// The engine's fixed start event: every hook of this event runs when a game starts, restarts or
// has been loaded, with three values: the load result (0 on a plain start), an empty string, and
// 1 after a load (else 0).
inline constexpr char kStartEventName[] = "game_start";

// The game reset: variables, threads and hooks, then sprites, grids and every unprotected page.
void reset_game(Engine& engine);

// The game events that carry out the requests of the command hook and the menus (docs/events.md).
struct RequestEvent {
    int request;
    const char* name;
};
inline constexpr RequestEvent kRequestEvents[] = {
    {1, "request_load"},         {2, "request_load_by_name"},    {3, "request_save"},
    {4, "request_save_as"},      {5, "request_quick_load"},      {6, "request_quick_save"},
    {91, "request_editor_key"},  {92, "request_full_screen"},    {93, "request_windowed"},
    {94, "request_wide_mode"},   {95, "request_close"},          {96, "request_next_choice"},
    {97, "request_previous_choice"}, {98, "request_help"},       {99, "request_config"},
};
static_assert(std::size(kRequestEvents) == 15, "one event per request");

// Carries out the pending request, if any: raises its game event (the hooks run in their threads'
// next slices). Called once per scheduler pass, after the input snapshot.
void carry_out_requests(Engine& engine);

// Runs the initialisation and the outer loop. Returns only when the loop is left for good (the
// normal ends, system_end and closing the window, leave the process directly).
int run_game(Engine& engine);

} // namespace tavrin
