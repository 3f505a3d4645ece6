// The progress window of long start-up work (the folder scan of development mode): a small
// window with a bar. It appears only when the work has lasted a moment, so quick scans do not
// flash a window.
#include <SDL.h>

#include <algorithm>

#include "platform/sdl/sdl_platform.h"
#include "platform/text_encoding.h"

namespace tavrin {

namespace {

constexpr uint32_t kShowAfterMs = 300;
constexpr uint32_t kRedrawEveryMs = 30;
constexpr int kWidth = 360, kHeight = 48, kMargin = 12;

} // namespace

void SdlPlatform::show_progress(std::string_view caption, int64_t done, int64_t total) {
    if (!started_) return;
    uint32_t now = clock_ms();
    if (total <= 0 || done >= total) {
        close_progress();
        return;
    }
    if (progress_started_ == 0) progress_started_ = now;
    if (!progress_window_) {
        if (now - progress_started_ < kShowAfterMs) return;
        std::string title = cp932_to_utf8_lossy(caption);
        progress_window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                            kHeight, SDL_WINDOW_UTILITY | SDL_WINDOW_ALWAYS_ON_TOP);
        if (!progress_window_) return;
        progress_drawn_ = 0;
    }
    if (progress_drawn_ != 0 && now - progress_drawn_ < kRedrawEveryMs) return;
    progress_drawn_ = now;
    SDL_Surface* s = SDL_GetWindowSurface(progress_window_);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0xF0, 0xF0, 0xF0));
    SDL_Rect frame{kMargin, kMargin, s->w - 2 * kMargin, s->h - 2 * kMargin};
    SDL_FillRect(s, &frame, SDL_MapRGB(s->format, 0x80, 0x80, 0x80));
    SDL_Rect inside{frame.x + 1, frame.y + 1, frame.w - 2, frame.h - 2};
    SDL_FillRect(s, &inside, SDL_MapRGB(s->format, 0xFF, 0xFF, 0xFF));
    int filled = static_cast<int>(std::clamp<int64_t>(inside.w * std::max<int64_t>(done, 0) / total, 0, inside.w));
    SDL_Rect bar{inside.x, inside.y, filled, inside.h};
    SDL_FillRect(s, &bar, SDL_MapRGB(s->format, 0x30, 0x78, 0xD8));
    SDL_UpdateWindowSurface(progress_window_);
    // The window must answer its own events (expose, move) while the work goes on.
    SDL_PumpEvents();
}

void SdlPlatform::close_progress() {
    if (progress_window_) SDL_DestroyWindow(progress_window_);
    progress_window_ = nullptr;
    progress_started_ = 0;
    progress_drawn_ = 0;
}

} // namespace tavrin
