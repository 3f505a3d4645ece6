// The joystick as the input layer reads it: the last reported axes and buttons of up to two
// controllers, reduced to six bits (four directions, cancel, decide) that become synthetic key
// presses (arrows, Esc, Enter).
#pragma once
#include <array>
#include <cstdint>

#include "platform/window.h"

namespace tavrin {

enum JoystickBit : uint8_t {
    kJoyUp = 0x01,
    kJoyDown = 0x02,
    kJoyLeft = 0x04,
    kJoyRight = 0x08,
    kJoyCancel = 0x10, // buttons 1 and 3
    kJoyDecide = 0x20, // buttons 2 and 4
};

// A position below this is left (x) or up (y); above kJoyHigh right or down. Axes run 0 ... 65535.
inline constexpr int32_t kJoyLow = 10922, kJoyHigh = 54612;

struct JoystickBitKey {
    uint8_t bit;
    int32_t key;
};
// The key each bit stands for, in the order presses and releases are sent.
inline constexpr std::array<JoystickBitKey, 6> kJoystickKeys{{
    {kJoyUp, vk::kUp},
    {kJoyDown, vk::kDown},
    {kJoyLeft, vk::kLeft},
    {kJoyRight, vk::kRight},
    {kJoyCancel, vk::kEscape},
    {kJoyDecide, vk::kReturn},
}};

struct JoystickState {
    static constexpr int kControllers = 2, kButtons = 4;
    std::array<std::array<int32_t, 2>, kControllers> axes{{{32768, 32768}, {32768, 32768}}};
    std::array<std::array<bool, kButtons>, kControllers> buttons{};

    // Takes ControllerAxis, ControllerDown and ControllerUp events; false for anything else or
    // for a controller, axis or button out of range.
    bool apply(const PlatformEvent& event);
    // The bits of the first controller (mode 1) or of both combined (mode 2); 0 in other modes.
    uint8_t bits(int mode) const;
    void clear() { *this = JoystickState{}; }
};

} // namespace tavrin
