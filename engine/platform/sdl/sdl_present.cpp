// Presentation of the screen page in the window. Two paths:
// - accelerated (USEDIRECT3D): the flagged strips are uploaded into a streaming texture of the
//   screen page's size, which the renderer stretches with linear filtering onto the placement;
// - software: the engine's scaler rescales the flagged strips into its scaled picture (2:1
//   reduction in the half-size mode, the high-quality scaler otherwise, nothing at scale 1), and
//   the pieces are copied 1:1 to the window surface.
// Only flagged strips are touched; the borders are painted black when the whole window is.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sdl/sdl_platform.h"

namespace tavrin {

namespace {

struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// One run of neighbouring flagged strips in a row of the presentation grid.
struct StripRun {
    PixelRect rect;
};

PixelRect strip_rect(int32_t width, int32_t height, int row, int column_begin, int column_end) {
    int32_t x0 = column_begin * width / 16, x1 = std::min(column_end * width / 16, width);
    int32_t y0 = row * height / 9, y1 = std::min((row + 1) * height / 9, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The flagged strips merged into runs along each row, the flags cleared. All strips when
// `everything` (or when the caller gave no flags).
std::vector<StripRun> take_runs(PresentRequest& r, bool everything) {
    std::vector<StripRun> runs;
    const int32_t w = r.screen.width, h = r.screen.height;
    bool have_flags = r.flags.size() >= static_cast<size_t>(kPresentRows * kPresentColumns);
    if (everything || !have_flags) {
        runs.push_back({{0, 0, w, h}});
    } else {
        for (int row = 0; row < kPresentRows; ++row) {
            uint8_t* flags = r.flags.data() + row * kPresentColumns;
            for (int c = 0; c < kPresentColumns;) {
                if (!flags[c]) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < kPresentColumns && flags[end]) ++end;
                PixelRect rect = strip_rect(w, h, row, c, end);
                if (!rect.empty()) runs.push_back({rect});
                c = end;
            }
        }
    }
    if (have_flags) std::fill(r.flags.begin(), r.flags.end(), uint8_t{0});
    return runs;
}

bool any_flag(const PresentRequest& r) {
    return std::any_of(r.flags.begin(), r.flags.end(), [](uint8_t f) { return f != 0; });
}

// The placement in the drawable's pixels (they differ from the window's logical pixels on HiDPI
// displays).
SDL_Rect pixel_placement(const Placement& p, double rx, double ry) {
    int x0 = static_cast<int>(std::lround(p.x * rx)), y0 = static_cast<int>(std::lround(p.y * ry));
    int x1 = static_cast<int>(std::lround((p.x + p.width) * rx)), y1 = static_cast<int>(std::lround((p.y + p.height) * ry));
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

} // namespace

void SdlPlatform::present(PresentRequest& request) {
    if (!window_) return;
    bool everything = request.everything || repaint_;
    if (!everything && !any_flag(request)) return; // nothing changed: the window keeps its picture
    bool placement_moved = request.placement.x != last_placement_.x || request.placement.y != last_placement_.y ||
                           request.placement.width != last_placement_.width ||
                           request.placement.height != last_placement_.height ||
                           request.placement.half_size != last_placement_.half_size;
    everything = everything || placement_moved;
    last_placement_ = request.placement;
    repaint_ = false;
    if (renderer_) present_accelerated(request, everything);
    else present_software(request, everything);
}

bool SdlPlatform::ensure_texture(int32_t width, int32_t height) {
    if (texture_ && texture_width_ == width && texture_height_ == height) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) return false;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
    texture_width_ = width;
    texture_height_ = height;
    return true;
}

void SdlPlatform::present_accelerated(PresentRequest& r, bool everything) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (!r.screen.pixels || r.screen.width <= 0 || r.screen.height <= 0) {
        SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255); // no screen page: a white client area
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return;
    }
    if (texture_width_ != r.screen.width || texture_height_ != r.screen.height) everything = true;
    if (!ensure_texture(r.screen.width, r.screen.height)) {
        // The renderer cannot hold the picture: present in software from now on.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        texture_ = nullptr;
        texture_width_ = texture_height_ = 0;
        present_software(r, true);
        return;
    }
    for (const StripRun& run : take_runs(r, everything)) {
        SDL_Rect rect{run.rect.x, run.rect.y, run.rect.width, run.rect.height};
        const uint8_t* first = r.screen.pixels + static_cast<size_t>(rect.y) * r.screen.stride + 4 * static_cast<size_t>(rect.x);
        SDL_UpdateTexture(texture_, &rect, first, r.screen.stride);
    }
    int window_w = 1, window_h = 1, out_w = 1, out_h = 1;
    SDL_GetWindowSize(window_, &window_w, &window_h);
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_Rect target = pixel_placement(r.placement, static_cast<double>(out_w) / std::max(window_w, 1),
                                      static_cast<double>(out_h) / std::max(window_h, 1));
    // The whole output, whatever size changes the renderer has or has not noticed yet.
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

void SdlPlatform::present_software(PresentRequest& r, bool everything) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    if (surface != last_surface_ || surface->w != last_surface_width_ || surface->h != last_surface_height_) {
        everything = true; // a new window surface starts empty
        last_surface_ = surface;
        last_surface_width_ = surface->w;
        last_surface_height_ = surface->h;
    }
    if (!r.screen.pixels || r.screen.width <= 0 || r.screen.height <= 0) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
        SDL_UpdateWindowSurface(window_);
        return;
    }
    const int32_t w = r.screen.width, h = r.screen.height;
    int window_w = 1, window_h = 1;
    SDL_GetWindowSize(window_, &window_w, &window_h);
    SDL_Rect target = pixel_placement(r.placement, static_cast<double>(surface->w) / std::max(window_w, 1),
                                      static_cast<double>(surface->h) / std::max(window_h, 1));
    bool unscaled = target.w == w && target.h == h;
    bool half = r.placement.half_size && target.w == w / 2 && target.h == h / 2;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(r.screen.pixels), w, h, 32,
                                                             r.screen.stride, SDL_PIXELFORMAT_RGB888);
    if (!source) return;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);

    if (everything) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    std::vector<SDL_Rect> changed;
    if (!unscaled && !r.scaler) {
        // No scaler from the engine: the platform's own stretch of the whole picture.
        take_runs(r, true);
        SDL_Rect dst = target;
        SDL_BlitScaled(source, nullptr, surface, &dst);
        changed.push_back(target);
    }
    SDL_Surface* scaled = nullptr; // a view of the scaler's picture, made for its first piece
    std::vector<StripRun> runs = unscaled || r.scaler ? take_runs(r, everything) : std::vector<StripRun>{};
    for (const StripRun& run : runs) {
        SDL_Surface* from = source;
        SDL_Rect src{run.rect.x, run.rect.y, run.rect.width, run.rect.height};
        if (!unscaled) {
            ScaledPiece piece = r.scaler->scale(run.rect.x, run.rect.y, run.rect.width, run.rect.height, target.w,
                                                target.h, half);
            if (!piece.picture.pixels) continue;
            if (!scaled) {
                scaled = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(piece.picture.pixels),
                                                            piece.picture.width, piece.picture.height, 32,
                                                            piece.picture.stride, SDL_PIXELFORMAT_RGB888);
                if (!scaled) break;
                SDL_SetSurfaceBlendMode(scaled, SDL_BLENDMODE_NONE);
            }
            from = scaled;
            src = {piece.x, piece.y, piece.width, piece.height};
        }
        if (src.w < 1 || src.h < 1) continue;
        SDL_Rect dst{target.x + src.x, target.y + src.y, src.w, src.h};
        SDL_BlitSurface(from, &src, surface, &dst);
        if (dst.w > 0 && dst.h > 0) changed.push_back(dst);
    }
    if (scaled) SDL_FreeSurface(scaled);
    SDL_FreeSurface(source);
    if (everything) SDL_UpdateWindowSurface(window_);
    else if (!changed.empty()) SDL_UpdateWindowSurfaceRects(window_, changed.data(), static_cast<int>(changed.size()));
}

void SdlPlatform::release_presentation() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    texture_width_ = texture_height_ = 0;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    last_surface_ = nullptr;
}

} // namespace tavrin
