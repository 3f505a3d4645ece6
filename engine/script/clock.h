// The engine clock: monotonic milliseconds that never read 0. The frame clock is fixed at the
// start of each scheduler pass. Under --virtual-clock time moves only by the scheduler's sleeps,
// so a run is the same every time.
#pragma once
#include <cstdint>

namespace tavrin {

class Platform;

class EngineClock {
public:
    EngineClock(Platform& platform, bool virtual_clock = false) : platform_(platform), virtual_(virtual_clock) {}

    void set_virtual(bool on) { virtual_ = on; }
    bool is_virtual() const { return virtual_; }

    // The timer the frame clock derives from (platform milliseconds or the virtual time).
    uint32_t timer() const;
    // Waits (or, virtual, advances) `ms` milliseconds.
    void sleep(uint32_t ms);

    // Fixes the frame clock for this pass: timer + offset, or scaled while a time scale is set.
    uint32_t fix();
    uint32_t now() const { return frame_clock_; }

    // time_scale: 1.0 ends scaling keeping the clock continuous; another factor starts from now.
    void set_scale(float factor);

private:
    uint32_t scaled(uint32_t timer) const;

    Platform& platform_;
    bool virtual_;
    uint32_t virtual_ms_ = 1;
    uint32_t frame_clock_ = 1;
    int64_t offset_ = 0;
    bool scaling_ = false;
    double scale_ = 1.0;
    uint32_t scale_base_ = 0;
};

} // namespace tavrin
