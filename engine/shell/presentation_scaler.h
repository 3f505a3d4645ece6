// The software presentation's scaler: the screen page rescaled into a scaled picture with the
// high-quality scaler (or the 2:1 reduction of the half-size mode), strip by strip, on the
// graphics subsystem's worker pool. The window backend copies the result to the window 1:1.
#pragma once
#include <memory>

#include "graphics/page.h"
#include "platform/window.h"

namespace tavrin {

namespace draw {
class WorkerPool;
}

class PresentationScaler : public PictureScaler {
public:
    explicit PresentationScaler(draw::WorkerPool& workers) : workers_(workers) {}

    // The page the next scale() calls read (the screen page of this frame).
    void set_screen(const Page* screen) { screen_ = screen; }

    ScaledPiece scale(int32_t x, int32_t y, int32_t width, int32_t height, int32_t target_width,
                      int32_t target_height, bool half) override;

private:
    draw::WorkerPool& workers_;
    const Page* screen_ = nullptr;
    std::unique_ptr<Page> scaled_;
};

} // namespace tavrin
