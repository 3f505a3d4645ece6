// The game window: opening it from the environment and the player settings, windowed and full
// screen modes, the sizing rules, where the picture sits in the client area (scale, centring,
// black borders) and the presentation of the screen page through the platform backend. Headless,
// there is no window: the picture sits at (0, 0) at its own size and nothing is presented.
#pragma once
#include <cstdint>

#include "config/settings_lifecycle.h"
#include "platform/window.h"

namespace tavrin {

struct Engine;

class Window {
public:
    explicit Window(Engine& engine);

    // Opens the window (title, client size, position and mode from the environment and the
    // settings store). False when no window can be had; headless runs never call it.
    bool open();
    bool is_open() const { return open_; }

    // The sizing, exposure, focus and full-screen-key hook of the window chain.
    bool handle(const PlatformEvent& event);

    // Shows the screen page: the flagged strips (kPresentRows x kPresentColumns) are uploaded.
    void present(const FrameView& screen, std::span<uint8_t> flags, bool everything);

    // Where the picture is in the client area now.
    const Placement& placement() const { return placement_; }
    // Client coordinates to picture coordinates; false when the point lies outside the picture.
    bool to_picture(int32_t client_x, int32_t client_y, int32_t& x, int32_t& y) const;
    // Picture coordinates to client coordinates (mouse_move).
    void to_client(int32_t x, int32_t y, int32_t& client_x, int32_t& client_y) const;

    void set_full_screen(bool on);
    void toggle_full_screen();
    bool full_screen() const;

    // The screen page changed size (set_frontbuffer): the window is fitted to it.
    void screen_resized(int32_t width, int32_t height);

    // What the exit writes to the settings store.
    ExitWindowState exit_state() const;

private:
    Engine& engine_;
    bool open_ = false;
    Placement placement_;
};

} // namespace tavrin
