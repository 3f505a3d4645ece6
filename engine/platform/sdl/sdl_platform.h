// The SDL2 backend: the real window, its events, message boxes, the clipboard and the clock.
// This folder is the only code that includes SDL. Texts arrive in Shift-JIS and are converted to
// UTF-8 here.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct _SDL_GameController;
union SDL_Event;

namespace tavrin {

class SdlPlatform : public Platform {
public:
    SdlPlatform() = default;
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // Starts SDL's video, events and game controllers. False (and `reason` says why) when there
    // is no display to show a window on.
    bool start(std::string& reason);

    BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                          BoxIcon icon) override;
    void set_clipboard_text(std::string_view text) override;
    std::string clipboard_text() override;
    bool has_desktop() const override { return started_; }
    uint32_t clock_ms() override;
    bool pump_events(int& quit_code) override;
    void wait(uint32_t ms) override;

    bool has_window() const override { return window_ != nullptr; }
    bool open_window(const WindowRequest& request) override;
    bool poll_event(PlatformEvent& event, uint32_t engine_clock) override;
    void present(PresentRequest& request) override;
    void set_title(std::string_view sjis) override;
    void set_full_screen(bool on) override;
    bool full_screen() const override;
    void client_size(int32_t& width, int32_t& height) const override;
    void set_client_size(int32_t width, int32_t height) override;
    void window_position(int32_t& x, int32_t& y) const override;
    void desktop_size(int32_t& width, int32_t& height) const override;
    void show_cursor(bool shown) override;
    void warp_mouse(int32_t x, int32_t y) override;
    void capture_mouse(bool on) override;
    void confine_mouse(int32_t x, int32_t y, int32_t w, int32_t h) override;
    bool caps_lock_on() const override;
    void show_progress(std::string_view caption, int64_t done, int64_t total) override;

    // Which presentation path is in use: true for the renderer texture, false for the software
    // scaler into the window surface.
    bool accelerated() const { return renderer_ != nullptr; }
    // SDL's id of the window (tests find it with xdotool by title; this is for messages).
    uint32_t window_id() const;

protected:
    void before_exit(int code) override;

private:
    // Events
    bool translate(const SDL_Event& in, PlatformEvent& out);
    void attach_controller(int device_index);
    void detach_controller(int32_t instance_id);
    int controller_slot(int32_t instance_id) const;
    PlatformEvent axis_event(int slot, int axis) const;

    // Presentation
    void present_accelerated(PresentRequest& request, bool everything);
    void present_software(PresentRequest& request, bool everything);
    bool ensure_texture(int32_t width, int32_t height);
    void create_renderer();
    void release_presentation();

    // Progress window
    void close_progress();

    void shut_down();

    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t texture_width_ = 0, texture_height_ = 0;
    bool accelerated_wanted_ = false;
    // The software path: the scaled page (placement size) and the window surface it was last
    // copied to; a new surface (after a resize) has lost its contents.
    SDL_Surface* last_surface_ = nullptr;
    int32_t last_surface_width_ = 0, last_surface_height_ = 0;
    Placement last_placement_;
    bool repaint_ = true; // the window lost its contents (exposure, resize, device reset)

    struct Controller {
        _SDL_GameController* handle = nullptr;
        int32_t instance_id = -1;
        int32_t stick[2] = {32768, 32768}; // left stick, 0..65535
        int8_t pad[2] = {0, 0};            // d-pad: -1, 0, +1 per axis
    };
    static constexpr int kControllers = 2;
    std::array<Controller, kControllers> controllers_{};

    // A mouse button pressed on the picture holds the pointer until it is released.
    int buttons_held_ = 0;

    SDL_Window* progress_window_ = nullptr;
    uint32_t progress_started_ = 0;
    uint32_t progress_drawn_ = 0;
    uint32_t last_pump_ = 0;
};

// SDL key code to the Windows virtual-key index the engine uses; 0 for keys it does not know.
int32_t virtual_key_of(int32_t sdl_keycode);

} // namespace tavrin
