#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text_encoding.h"

namespace tavrin {

namespace {

std::string utf8_of(std::string_view sjis) { return cp932_to_utf8_lossy(sjis); }

} // namespace

SdlPlatform::~SdlPlatform() { shut_down(); }

bool SdlPlatform::start(std::string& reason) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Without a display server SDL would try for seconds (or fall back to a dummy driver);
    // say so at once.
    if ((!x11 || !*x11) && (!wayland || !*wayland) && !(driver && *driver)) {
        reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // A game must not blank the screen while the player reads; SDL keeps the screen saver off
    // while video runs unless told otherwise.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // The engine reads the keyboard itself; no text input (and no input-method window).
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The software path writes into the window system's own surface; SDL's default would put a
    // renderer behind the window surface and re-create the window for it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        reason = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "dummy" || std::string_view(SDL_GetCurrentVideoDriver()) == "offscreen") {
        reason = std::string("no display (SDL video driver ") + SDL_GetCurrentVideoDriver() + ")";
        SDL_Quit();
        return false;
    }
    // Controllers are a bonus: without the subsystem the game still runs.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_DisableScreenSaver();
    SDL_StopTextInput();
    started_ = true;
    return true;
}

void SdlPlatform::shut_down() {
    if (!started_) return;
    close_progress();
    release_presentation();
    for (Controller& c : controllers_)
        if (c.handle) SDL_GameControllerClose(c.handle);
    controllers_ = {};
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_EnableScreenSaver();
    SDL_Quit();
    started_ = false;
}

void SdlPlatform::before_exit(int) { shut_down(); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Message boxes, clipboard, clock
// ---------------------------------------------------------------------------------------------

BoxAnswer SdlPlatform::message_box(std::string_view caption, std::string_view text, BoxButtons buttons, BoxIcon icon) {
    struct Choice {
        const char* label;
        BoxAnswer answer;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case BoxButtons::Ok: choices = {{"OK", BoxAnswer::Ok}}; break;
    case BoxButtons::RetryCancel: choices = {{"Retry", BoxAnswer::Retry}, {"Cancel", BoxAnswer::Cancel}}; break;
    case BoxButtons::YesNo: choices = {{"Yes", BoxAnswer::Yes}, {"No", BoxAnswer::No}}; break;
    case BoxButtons::OkCancel: choices = {{"OK", BoxAnswer::Ok}, {"Cancel", BoxAnswer::Cancel}}; break;
    case BoxButtons::YesNoCancel:
        choices = {{"Yes", BoxAnswer::Yes}, {"No", BoxAnswer::No}, {"Cancel", BoxAnswer::Cancel}};
        break;
    }
    // The last button is the one Escape and closing the box choose; the first is the default.
    BoxAnswer escape_answer = choices.back().answer;
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < choices.size(); ++i) {
        Uint32 flags = 0;
        if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i + 1 == choices.size()) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, static_cast<int>(i), choices[i].label});
    }
    Uint32 kind = icon == BoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                  : icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
    std::string title = utf8_of(caption), message = utf8_of(text);
    SDL_MessageBoxData box{kind, window_, title.c_str(), message.c_str(), static_cast<int>(data.size()), data.data(),
                           nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        // No box could be shown: the player still learns what happened.
        std::fprintf(stderr, "box: %s\n", message.c_str());
        return escape_answer;
    }
    // The mouse button that closed the box must not reach the game as a press.
    SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
    if (pressed < 0 || pressed >= static_cast<int>(choices.size())) return escape_answer;
    return choices[static_cast<size_t>(pressed)].answer;
}

void SdlPlatform::set_clipboard_text(std::string_view text) {
    std::string utf8 = utf8_of(text);
    SDL_SetClipboardText(utf8.c_str());
}

std::string SdlPlatform::clipboard_text() {
    char* raw = SDL_GetClipboardText();
    if (!raw) return {};
    std::optional<std::string> sjis = utf8_to_cp932(raw);
    SDL_free(raw);
    return sjis ? *sjis : std::string();
}

uint32_t SdlPlatform::clock_ms() {
    uint32_t now = static_cast<uint32_t>(SDL_GetTicks64() + 1);
    return now == 0 ? 1 : now;
}

void SdlPlatform::wait(uint32_t ms) {
    if (ms == 0) return;
    if (!started_) return Platform::wait(ms);
    // Sleeps in the display connection until an event arrives or the time is up.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

bool SdlPlatform::pump_events(int& quit_code) {
    if (!started_) return true;
    uint32_t now = clock_ms();
    if (now - last_pump_ < 15) return true;
    last_pump_ = now;
    SDL_PumpEvents();
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        quit_code = 0;
        return false;
    }
    // Pointer movement during long work is of no interest later; the rest waits its turn.
    SDL_FlushEvent(SDL_MOUSEMOTION);
    return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The window
// ---------------------------------------------------------------------------------------------

bool SdlPlatform::open_window(const WindowRequest& request) {
    if (!started_ || window_) return window_ != nullptr;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (request.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (request.full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int x = request.x == -9999 ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : request.x;
    int y = request.y == -9999 ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : request.y;
    std::string title = utf8_of(request.title);
    window_ = SDL_CreateWindow(title.c_str(), x, y, request.client_width, request.client_height, flags);
    if (!window_) {
        std::fprintf(stderr, "tavrin: cannot open the window: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(window_, request.min_width, request.min_height);
    accelerated_wanted_ = request.accelerated;
    if (accelerated_wanted_) create_renderer();
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    repaint_ = true;
    return true;
}

void SdlPlatform::create_renderer() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    // Without a renderer the software path serves, as when acceleration fails on Windows.
    if (!renderer_) std::fprintf(stderr, "tavrin: no accelerated renderer (%s); scaling in software\n", SDL_GetError());
}

uint32_t SdlPlatform::window_id() const { return window_ ? SDL_GetWindowID(window_) : 0; }

void SdlPlatform::set_title(std::string_view sjis) {
    if (!window_) return;
    std::string title = utf8_of(sjis);
    SDL_SetWindowTitle(window_, title.c_str());
}

void SdlPlatform::set_full_screen(bool on) {
    if (!window_ || on == full_screen()) return;
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    repaint_ = true;
}

bool SdlPlatform::full_screen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlPlatform::client_size(int32_t& width, int32_t& height) const {
    width = height = 0;
    if (window_) SDL_GetWindowSize(window_, &width, &height);
}

void SdlPlatform::set_client_size(int32_t width, int32_t height) {
    if (!window_) return;
    SDL_SetWindowSize(window_, width, height);
    repaint_ = true;
}

void SdlPlatform::window_position(int32_t& x, int32_t& y) const {
    x = y = -9999;
    if (window_) SDL_GetWindowPosition(window_, &x, &y);
}

void SdlPlatform::desktop_size(int32_t& width, int32_t& height) const {
    width = 1920, height = 1080;
    if (!started_) return;
    int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
        width = mode.w;
        height = mode.h;
    }
}

void SdlPlatform::show_cursor(bool shown) {
    if (started_) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void SdlPlatform::warp_mouse(int32_t x, int32_t y) {
    if (window_) SDL_WarpMouseInWindow(window_, x, y);
}

void SdlPlatform::capture_mouse(bool on) {
    if (window_) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void SdlPlatform::confine_mouse(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!window_) return;
    if (w <= 0 || h <= 0) {
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    SDL_Rect r{x, y, w, h};
    SDL_SetWindowMouseRect(window_, &r);
}

bool SdlPlatform::caps_lock_on() const { return started_ && (SDL_GetModState() & KMOD_CAPS) != 0; }

} // namespace tavrin
