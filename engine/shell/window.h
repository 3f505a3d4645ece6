// The game window: opening it from the environment and the player settings, windowed and full
// screen modes, the sizing rules, where the picture sits in the client area (scale, centring,
// black borders) and the presentation of the screen page through the platform backend. Headless,
// there is no window: the picture sits at (0, 0) at its own size and nothing is presented.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "config/settings_lifecycle.h"
#include "platform/window.h"
#include "shell/presentation_scaler.h"

namespace tavrin {

struct Engine;

class Window {
public:
    explicit Window(Engine& engine);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window (title, client size, position and mode from the environment and the
    // settings store) and registers its hook. False when no window can be had; headless runs
    // never call it.
    bool open();
    bool is_open() const { return open_; }

    // The sizing, exposure, focus and full-screen-key hook of the window chain.
    bool handle(const PlatformEvent& event);

    // Shows the screen page: the flagged strips (kPresentRows x kPresentColumns) are uploaded or
    // rescaled and their flags cleared; `everything` repaints the whole window.
    void present(const FrameView& screen, std::span<uint8_t> flags, bool everything);

    // Shows the screen page with the flags composition left (the frame of a scheduler pass).
    void present_screen();

    // Where the picture is in the client area now.
    const Placement& placement() const { return placement_; }
    // Client coordinates to picture coordinates; false when the point lies outside the picture.
    bool to_picture(int32_t client_x, int32_t client_y, int32_t& x, int32_t& y) const;
    // Picture coordinates to client coordinates (mouse_move).
    void to_client(int32_t x, int32_t y, int32_t& client_x, int32_t& client_y) const;

    // Switches the mode outright.
    void set_full_screen(bool on);
    // What the full-screen key, Alt+Enter and the screen-mode commands do: with IGNORESCREENMODE
    // the game is asked instead (request 92 for full screen, 93 for windowed), otherwise the
    // mode changes.
    void request_full_screen(bool on);
    void toggle_full_screen();
    bool full_screen() const;

    // The screen page changed size (set_frontbuffer, the start-up screen page): the window is
    // fitted to it. Headless, only the placement follows.
    void screen_resized(int32_t width, int32_t height);

    // "FullScreenFit" was written (registry_set): the full-screen placement reads it again.
    void reload_fit();

    // What the exit writes to the settings store.
    ExitWindowState exit_state() const;
    // The settings start-up read while opening the window (difficulty, editor, ...).
    const StartupSettings& startup_settings() const { return startup_; }

    // Sends a request to the game (92 full screen, 93 windowed). The shell wires it to the
    // input layer's request queue; unset, the request is dropped.
    std::function<void(int)> post_request;

private:
    static bool hook_entry(void* context, const PlatformEvent& event, int32_t& result);
    void update_placement();
    void repaint();
    FrameView screen_view() const;
    void fit_client_to_picture();
    bool is_full_screen_key(const PlatformEvent& event) const;

    Engine& engine_;
    PresentationScaler scaler_; // the software path's scaling
    bool open_ = false;
    Placement placement_;
    int32_t picture_width_ = 640, picture_height_ = 480;
    bool resizable_ = false;   // FREEFIXCLIENTAREA: the player may size the window
    bool free_size_ = false;   // the picture follows the client size (resizable or accelerated)
    bool half_mode_ = false;   // the half-size window mode of the screen settings
    bool ignore_screen_mode_ = false;
    int full_screen_fit_ = 0;
    // The windowed client rectangle, kept while in full screen for the exit settings.
    int32_t windowed_x_ = -9999, windowed_y_ = -9999;
    StartupSettings startup_;
    bool repaint_all_ = true; // the next present repaints the whole window
};

} // namespace tavrin
