/*
 * Stores each controller's last reported axes and buttons from platform events and reduces them,
 * on request, to the six direction and button bits.
 */
#include "shell/input_joystick.h"

namespace tavrin {

bool JoystickState::apply(const PlatformEvent& event) {
    if (event.index < 0 || event.index >= kControllers) return false;
    auto pad = static_cast<size_t>(event.index);
    switch (event.kind) {
    case EventKind::ControllerAxis:
        if (event.code != 0 && event.code != 1) return false;
        // Code 0 is the x axis and 1 the y axis; both take their value from event.x.
        axes[pad][static_cast<size_t>(event.code)] = event.x;
        return true;
    case EventKind::ControllerDown:
    case EventKind::ControllerUp:
        // Events number buttons 1 to 4; they are stored at indexes 0 to 3.
        if (event.code < 1 || event.code > kButtons) return false;
        buttons[pad][static_cast<size_t>(event.code - 1)] = event.kind == EventKind::ControllerDown;
        return true;
    default:
        return false;
    }
}

uint8_t JoystickState::bits(int mode) const {
    if (mode != 1 && mode != 2) return 0;
    uint8_t result = 0;
    // Mode 2 ORs both controllers' bits together.
    for (size_t pad = 0; pad < (mode == 2 ? 2u : 1u); ++pad) {
        int32_t x = axes[pad][0], y = axes[pad][1];
        // x=5000 is below 10922, so it reads as left; the centre value 32768 sets no direction.
        if (x < kJoyLow) result |= kJoyLeft;
        if (x > kJoyHigh) result |= kJoyRight;
        if (y < kJoyLow) result |= kJoyUp;
        if (y > kJoyHigh) result |= kJoyDown;
        if (buttons[pad][0] || buttons[pad][2]) result |= kJoyCancel;
        if (buttons[pad][1] || buttons[pad][3]) result |= kJoyDecide;
    }
    return result;
}

} // namespace tavrin
