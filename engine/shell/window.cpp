/*
 * Manages the game window through the engine's platform layer. open() derives size, mode and
 * position from the environment and the settings store, then adds hook_entry to the window hook
 * chain. handle() reacts to resize, exposure, focus, display and key events. present() gives the
 * platform the screen page, the current placement, the dirty flags and the scaler.
 * update_placement recomputes where the picture sits after any size or mode change, and sets
 * repaint_all_ when it moved so the next present repaints everything.
 */
#include "shell/window.h"

#include <algorithm>

#include "config/settings_values.h"
#include "engine.h"
#include "shell/window_placement.h"

namespace tavrin {

namespace {

constexpr int32_t kMinClientWidth = 320, kMinClientHeight = 240;
// Request codes posted to the game, in place of a mode switch, when the screen mode is ignored.
constexpr int kRequestFullScreen = 92, kRequestWindowed = 93;

} // namespace

Window::Window(Engine& engine) : engine_(engine), scaler_(engine.graphics.scaler_workers) {
    placement_ = Placement{0, 0, picture_width_, picture_height_, 1.0, 1.0, false};
}

Window::~Window() {
    // Only an opened window added the hook, so only then is it removed, with the same function and
    // context pair.
    if (open_) engine_.window_hooks.remove(WindowHook{&Window::hook_entry, this});
}

bool Window::hook_entry(void* context, const PlatformEvent& event, int32_t& result) {
    // Static trampoline for the hook chain: the context is the Window registered in open, and
    // result is always 0 whatever the event.
    result = 0;
    return static_cast<Window*>(context)->handle(event);
}

bool Window::open() {
    if (open_) return true;
    Environment& env = engine_.environment;
    Settings& settings = engine_.settings;
    Platform& platform = engine_.platform;
    picture_width_ = env.client_width();
    picture_height_ = env.client_height();
    resizable_ = env.value(EnvInt::FreeFixClientArea) != 0;
    bool accelerated = env.value(EnvInt::UseDirect3D) != 0;
    // The renderer stretches to any size, so the accelerated path lets the picture follow the
    // client area too.
    free_size_ = resizable_ || accelerated;
    ignore_screen_mode_ = env.value(EnvInt::IgnoreScreenMode) != 0;
    full_screen_fit_ = read_setting(settings, env, Setting::FullScreenFit);
    int32_t desktop_w = 0, desktop_h = 0;
    platform.desktop_size(desktop_w, desktop_h);
    // Half mode needs a fixed-size picture and a screen reduction setting of at least 1 for this
    // desktop width.
    half_mode_ = !free_size_ && read_screen_reduction(settings, env, desktop_w) >= 1;

    startup_ = read_startup_settings(settings, env);

    WindowRequest request;
    request.title = engine_.diag.caption();
    request.client_width = half_mode_ ? picture_width_ / 2 : picture_width_;
    request.client_height = half_mode_ ? picture_height_ / 2 : picture_height_;
    // With a free size, a stored client size replaces the picture size, but only when both of its
    // dimensions are positive.
    if (free_size_) {
        int reg_w = read_setting(settings, env, Setting::RegWidth3);
        int reg_h = read_setting(settings, env, Setting::RegHeight3);
        if (reg_w > 0 && reg_h > 0) request.client_width = reg_w, request.client_height = reg_h;
    }
    // The upper bound is kept at least the minimum, so std::clamp never gets a high bound below
    // its low bound on a desktop smaller than 320x240.
    request.client_width = std::clamp(request.client_width, kMinClientWidth, std::max(kMinClientWidth, desktop_w));
    request.client_height = std::clamp(request.client_height, kMinClientHeight, std::max(kMinClientHeight, desktop_h));
    request.resizable = resizable_;
    request.accelerated = accelerated;
    request.min_width = kMinClientWidth;
    request.min_height = kMinClientHeight;

    // The stored position, when it still lies on the desktop: a window mostly off the left or
    // right edge goes to the system's default place (and starts windowed); the top edge is kept
    // on the desktop with at least a third of the picture's height showing.
    int win_stat = startup_.win_stat;
    int32_t x = startup_.win_pos_x, y = startup_.win_pos_y;
    // Example: for a 640-wide picture, the stored place is dropped when x < -512 or x > desktop
    // width - 128.
    if (x < -(picture_width_ * 4 / 5) || x > desktop_w - picture_width_ / 5) {
        x = y = -9999;
        win_stat = 0;
    } else {
        y = std::min(std::max(y, 0), desktop_h - picture_height_ / 3);
    }
    // With position saving off, the system place is used, but the stored full-screen state still
    // applies.
    if (read_setting(settings, env, Setting::SaveScreenpos) == 0) x = y = -9999;
    request.x = x;
    request.y = y;
    request.full_screen = win_stat != 0 && !ignore_screen_mode_;

    if (!platform.open_window(request)) return false;
    open_ = true;
    engine_.window_hooks.add(WindowHook{&Window::hook_entry, this});
    // A window opened full screen keeps -9999 here until set_full_screen records a windowed
    // position.
    if (!request.full_screen) platform.window_position(windowed_x_, windowed_y_);
    update_placement();
    return true;
}

void Window::update_placement() {
    if (!open_) {
        placement_ = Placement{0, 0, picture_width_, picture_height_, 1.0, 1.0, false};
        return;
    }
    PlacementInput in;
    in.picture_width = picture_width_;
    in.picture_height = picture_height_;
    engine_.platform.client_size(in.area_width, in.area_height);
    in.full_screen = engine_.platform.full_screen();
    in.full_screen_fit = full_screen_fit_;
    in.resizable = free_size_;
    in.half_size = half_mode_;
    Placement next = compute_placement(in);
    // Only a change of rectangle or half mode forces a full repaint; the scales follow from the
    // rectangle.
    if (next.x != placement_.x || next.y != placement_.y || next.width != placement_.width ||
        next.height != placement_.height || next.half_size != placement_.half_size)
        repaint_all_ = true;
    placement_ = next;
}

FrameView Window::screen_view() const {
    const Page* page = engine_.graphics.find_page(engine_.sprites.screen());
    // Only a 32-bit screen page can be shown; the empty view makes repaint and present_screen skip
    // presenting.
    if (!page || page->bits_per_pixel != 32) return FrameView{};
    return FrameView{page->pixels(), page->width, page->height, page->stride};
}

void Window::repaint() {
    repaint_all_ = true;
    if (!open_) return;
    FrameView screen = screen_view();
    if (screen.pixels) present(screen, {}, true);
}

void Window::present_screen() {
    if (!open_) return;
    FrameView screen = screen_view();
    if (!screen.pixels) return;
    Sprites& sprites = engine_.sprites;
    present(screen, sprites.present_flags, sprites.present_everything);
    sprites.present_everything = false;
}

bool Window::is_full_screen_key(const PlatformEvent& e) const {
    if (e.kind != EventKind::KeyDown || e.repeat) return false;
    if (e.code == vk::kReturn && (e.modifiers & kModAlt)) return true;
    if (engine_.environment.value(EnvInt::FnDisable) != 0) return false;
    // The key is one or three codes past F1, depending on BrexMenu, and must be pressed without
    // Alt or Ctrl. Alt+Enter works even with function keys disabled, and key repeats never toggle.
    int32_t key = engine_.environment.value(EnvInt::BrexMenu) != 0 ? vk::kF1 + 1 : vk::kF1 + 3;
    return e.code == key && !(e.modifiers & (kModAlt | kModCtrl));
}

bool Window::handle(const PlatformEvent& event) {
    if (!open_) return false;
    switch (event.kind) {
    case EventKind::Resized: {
        if (!engine_.platform.full_screen()) {
            int32_t w = event.x, h = event.y;
            SizeLimits limits;
            limits.natural_width = half_mode_ ? picture_width_ / 2 : picture_width_;
            limits.natural_height = half_mode_ ? picture_height_ / 2 : picture_height_;
            limits.min_width = kMinClientWidth;
            limits.min_height = kMinClientHeight;
            engine_.platform.desktop_size(limits.max_width, limits.max_height);
            limit_client_size(limits, w, h);
            // The client is resized only when the limits changed the size the event reported.
            if (w != event.x || h != event.y) engine_.platform.set_client_size(w, h);
        }
        update_placement();
        repaint();
        return true;
    }
    case EventKind::Exposed:
    case EventKind::FocusGained:
        repaint();
        // Exposure is consumed, but focus gain is reported as unhandled, so later hooks in the
        // chain still see it.
        return event.kind == EventKind::Exposed;
    case EventKind::DisplayChanged:
        update_placement();
        repaint();
        return true;
    case EventKind::KeyDown:
        if (!is_full_screen_key(event)) return false;
        toggle_full_screen();
        return true;
    default:
        return false;
    }
}

void Window::present(const FrameView& screen, std::span<uint8_t> flags, bool everything) {
    if (!open_ || !screen.pixels) return;
    // A screen page whose size changed since the last frame moves the placement and forces a
    // whole-window repaint.
    if (screen.width != picture_width_ || screen.height != picture_height_) {
        picture_width_ = screen.width;
        picture_height_ = screen.height;
        update_placement();
        everything = true;
    }
    PresentRequest request{screen, placement_, flags, everything || repaint_all_};
    const Page* page = engine_.graphics.find_page(engine_.sprites.screen());
    // The scaler gets the page only when the view is the current screen page; otherwise its scale
    // returns an empty piece.
    scaler_.set_screen(page && page->pixels() == screen.pixels ? page : nullptr);
    request.scaler = &scaler_;
    // repaint_all_ is folded into this request and cleared before the platform call.
    repaint_all_ = false;
    engine_.platform.present(request);
}

bool Window::to_picture(int32_t client_x, int32_t client_y, int32_t& x, int32_t& y) const {
    return client_to_picture(placement_, picture_width_, picture_height_, client_x, client_y, x, y);
}

void Window::to_client(int32_t x, int32_t y, int32_t& client_x, int32_t& client_y) const {
    picture_to_client(placement_, x, y, client_x, client_y);
}

void Window::set_full_screen(bool on) {
    if (!open_ || on == full_screen()) return;
    // The windowed position is saved before leaving windowed mode, so exit_state can report it
    // while in full screen.
    if (on) engine_.platform.window_position(windowed_x_, windowed_y_);
    engine_.platform.set_full_screen(on);
    update_placement();
    repaint();
}

void Window::request_full_screen(bool on) {
    if (ignore_screen_mode_) {
        // If post_request is unset, the request is dropped and the mode stays as it is.
        if (post_request) post_request(on ? kRequestFullScreen : kRequestWindowed);
        return;
    }
    set_full_screen(on);
}

void Window::toggle_full_screen() { request_full_screen(!full_screen()); }

bool Window::full_screen() const { return open_ && engine_.platform.full_screen(); }

void Window::fit_client_to_picture() {
    // Only a fixed-size windowed window is fitted, and the client never goes below 320x240, even
    // for a smaller picture.
    if (!open_ || full_screen() || free_size_) return;
    int32_t w = half_mode_ ? picture_width_ / 2 : picture_width_;
    int32_t h = half_mode_ ? picture_height_ / 2 : picture_height_;
    engine_.platform.set_client_size(std::max(w, kMinClientWidth), std::max(h, kMinClientHeight));
}

void Window::screen_resized(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    picture_width_ = width;
    picture_height_ = height;
    repaint_all_ = true;
    // The client is fitted first, then the placement is recomputed from the client size the
    // platform reports.
    fit_client_to_picture();
    update_placement();
}

void Window::reload_fit() {
    full_screen_fit_ = read_setting(engine_.settings, engine_.environment, Setting::FullScreenFit);
    update_placement();
    repaint();
}

ExitWindowState Window::exit_state() const {
    ExitWindowState state;
    state.nanido = startup_.nanido;
    state.game_speed = startup_.game_speed;
    state.topmost = startup_.topmost;
    state.full_screen_freq = startup_.full_screen_freq;
    state.full_screen_bits = startup_.full_screen_bits;
    // An unopened window reports the stored start-up position unchanged.
    if (!open_) {
        state.win_pos_x = startup_.win_pos_x;
        state.win_pos_y = startup_.win_pos_y;
        return state;
    }
    state.win_stat = full_screen() ? 1 : 0;
    if (full_screen()) {
        state.win_pos_x = windowed_x_;
        state.win_pos_y = windowed_y_;
    } else {
        engine_.platform.window_position(state.win_pos_x, state.win_pos_y);
    }
    return state;
}

} // namespace tavrin
