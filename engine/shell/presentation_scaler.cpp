/*
 * Rescales a rectangle of the screen page into a kept 32-bit page of the target size and reports
 * where the written rectangle lies in that page. In half mode it uses the halving reduction;
 * otherwise it scales by target size over screen size on the worker pool. set_screen must name the
 * page before scale is called.
 */
#include "shell/presentation_scaler.h"

#include "graphics/draw/hq_scaler.h"

namespace tavrin {

ScaledPiece PresentationScaler::scale(int32_t x, int32_t y, int32_t width, int32_t height, int32_t target_width,
                                      int32_t target_height, bool half) {
    if (!screen_ || screen_->bits_per_pixel != 32 || target_width < 1 || target_height < 1) return {};
    // The scaled page is reused between frames and made again only when the target size changes;
    // if it cannot be made, the empty piece is returned.
    if (!scaled_ || scaled_->width != target_width || scaled_->height != target_height) {
        scaled_ = make_page(target_width, target_height, 32);
        if (!scaled_) return {};
    }
    Rect cell{x, y, width, height};
    Rect written = half ? draw::reduce_half_for_presentation(*screen_, cell, *scaled_)
                        : draw::scale_for_presentation(*screen_, cell, *scaled_,
                                                       static_cast<double>(target_width) / screen_->width,
                                                       static_cast<double>(target_height) / screen_->height,
                                                       &workers_);
    ScaledPiece piece;
    piece.picture = FrameView{scaled_->pixels(), scaled_->width, scaled_->height, scaled_->stride};
    piece.x = written.x, piece.y = written.y, piece.width = written.w, piece.height = written.h;
    return piece;
}

} // namespace tavrin
