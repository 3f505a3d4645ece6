// The rotation buffer of a rotatable sprite: a page just large enough for the sprite's image at
// any angle at its current scales (rounded up to 100 pixels, so that small changes of scale keep
// the same page), into which the image is drawn rotated and scaled, placed around the sprite's
// position and cut at the screen's edges.
#include <algorithm>
#include <cmath>

#include "engine.h"
#include "graphics/draw/effects.h"
#include "graphics/draw/page_ops.h"
#include "sprite/sprites.h"

namespace tavrin {

void Sprites::rebuild_rotation_buffer(Sprite& s, uint32_t now) {
    RotationState& r = s.rotation;
    PageList& pages = graphics_.pages;
    if (r.buffer != kNoPage) mark_dirty(r.buffer, 0, 0, r.buffer_w, r.buffer_h);
    r.build_time = now == 0 ? 1 : now;

    // The square that holds the image at any angle.
    const int64_t half_w = s.width / 2, half_h = s.height / 2;
    const double radius = std::sqrt(static_cast<double>(half_w * half_w + half_h * half_h));
    const int64_t a = static_cast<int64_t>(std::fabs(s.scale_x.current) * radius) + 1;
    const int64_t b = static_cast<int64_t>(std::fabs(s.scale_y.current) * radius) + 1;
    const int64_t k = (std::max(a, b) + 50) / 50;
    int64_t bx = int64_t{s.x} - 50 * k, by = int64_t{s.y} - 50 * k;
    int64_t bw = 100 * k, bh = 100 * k;
    int64_t origin_x = 0, origin_y = 0;
    if (bx < 0) {
        origin_x = bx;
        bx = 0;
    }
    if (by < 0) {
        origin_y = by;
        by = 0;
    }
    if (bx + bw >= screen_w_) bw = screen_w_ - bx;
    if (by + bh >= screen_h_) bh = screen_h_ - by;
    // Nothing of it on the screen: no buffer is drawn (it counts as built).
    if (bw <= 0 || bh <= 0 || bx >= screen_w_ || by >= screen_h_) return;

    const Page* source = graphics_.find_page(s.source);
    if (!source) return;
    const bool source_has_alpha = source->alpha != kNoPage && graphics_.pages.is_page(source->alpha);
    Page* buffer = pages.find(r.buffer);
    if (buffer && buffer->width == bw && buffer->height == bh) {
        if (Page* alpha = pages.find(buffer->alpha)) draw::fill(*alpha, Rect{0, 0, alpha->width, alpha->height}, 255);
    } else {
        if (buffer) {
            PageId alpha = buffer->alpha;
            pages.release(r.buffer, true);
            if (alpha != kNoPage) pages.release(alpha, true);
        }
        const bool paletted = source->bits_per_pixel == 8;
        buffer = graphics_.create_page(static_cast<int32_t>(bw), static_cast<int32_t>(bh), paletted ? 8 : 32);
        source = graphics_.find_page(s.source);
        if (paletted) buffer->palette = source->palette;
        if (source_has_alpha) {
            Page* alpha = graphics_.create_page_8bit(buffer->width, buffer->height);
            draw::fill(*alpha, Rect{0, 0, alpha->width, alpha->height}, 255);
            buffer->alpha = alpha->id;
            buffer->owns_alpha = true;
        }
        r.buffer = buffer->id;
    }
    r.buffer_x = static_cast<int32_t>(bx);
    r.buffer_y = static_cast<int32_t>(by);
    r.buffer_w = static_cast<int32_t>(bw);
    r.buffer_h = static_cast<int32_t>(bh);
    buffer->draw_mode = source->draw_mode;

    // The image: the blend page of a smooth animation, else the shown rectangle.
    const Page* image = source;
    Rect shown{s.source_x, s.source_y, s.width, s.height};
    if (const Page* blend = s.blend_page != kNoPage ? graphics_.find_page(s.blend_page) : nullptr) {
        image = blend;
        shown = Rect{0, 0, blend->width, blend->height};
    }
    const Page* image_alpha = image->alpha != kNoPage ? graphics_.find_page(image->alpha) : nullptr;
    Page* buffer_alpha = buffer->alpha != kNoPage ? pages.find(buffer->alpha) : nullptr;
    Rect square{static_cast<int32_t>(origin_x), static_cast<int32_t>(origin_y), static_cast<int32_t>(100 * k),
                static_cast<int32_t>(100 * k)};
    draw::modify_copy(*image, image_alpha, shown, *buffer, buffer_alpha, square, s.rotate.angle, s.scale_x.current,
                      s.scale_y.current, &graphics_.scaler_workers);
    mark_dirty(buffer->id, square.x, square.y, square.w, square.h);
}

} // namespace tavrin
