/*
 * Reads platform or virtual milliseconds, applies an offset and an optional time scale, and keeps
 * the frame clock above 0. set_scale adjusts the offset so the scaled clock does not jump.
 */
#include "script/clock.h"

#include "platform/platform.h"

namespace tavrin {

uint32_t EngineClock::timer() const { return virtual_ ? virtual_ms_ : platform_.clock_ms(); }

void EngineClock::sleep(uint32_t ms) {
    if (virtual_) {
        virtual_ms_ += ms;
        // Wrapping to 0 is turned into 1.
        if (virtual_ms_ == 0) virtual_ms_ = 1;
    } else if (ms > 0) {
        platform_.wait(ms);
    }
}

uint32_t EngineClock::scaled(uint32_t t) const {
    if (!scaling_) return static_cast<uint32_t>(t + offset_);
    // For example, with scale_base_ 1000, a timer of 3000 and a scale of 0.5, the result is 1000 +
    // 1000 + offset_.
    return static_cast<uint32_t>(scale_base_ + static_cast<int64_t>((t - scale_base_) * scale_) + offset_);
}

uint32_t EngineClock::fix() {
    uint32_t c = scaled(timer());
    frame_clock_ = c == 0 ? 1 : c;
    return frame_clock_;
}

void EngineClock::set_scale(float factor) {
    uint32_t t = timer();
    uint32_t before = scaled(t);
    if (factor == 1.0f) {
        scaling_ = false;
        offset_ = static_cast<int64_t>(before) - t; // the clock goes on from where it was
    } else {
        scaling_ = true;
        scale_ = factor;
        scale_base_ = t;
        // Because scale_base_ is t, scaled(t) now equals `before`, so the clock continues without
        // a jump.
        offset_ = static_cast<int64_t>(before) - t;
    }
}

} // namespace tavrin
