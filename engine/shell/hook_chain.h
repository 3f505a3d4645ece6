// The window hook chain: every window event is offered to the registered hooks in order, and
// every hook that handles it says so. Subsystems that need window events (input, the window's
// sizing and painting, commands, later dialogs, movies and the debugger) register a hook here
// instead of being called by name from the event loop.
#pragma once
#include <array>
#include <cstdint>

#include "platform/window.h"

namespace tavrin {

struct WindowHook {
    // True when the hook handled the event; it may set `result` to what the event's sender
    // should receive.
    bool (*handle)(void* context, const PlatformEvent& event, int32_t& result) = nullptr;
    void* context = nullptr;
    friend bool operator==(const WindowHook&, const WindowHook&) = default;
};

class HookChain {
public:
    static constexpr int kSlots = 256;

    // Appends a hook. 1 when it is already there or the chain is full, 0 when added.
    int add(WindowHook hook) {
        for (int i = 0; i < kSlots; ++i) {
            if (slots_[i] == hook) return 1;
            if (!slots_[i].handle) {
                slots_[i] = hook;
                return 0;
            }
        }
        return 1;
    }

    // Removes a hook and closes the gap. 0 when it was found.
    int remove(WindowHook hook) {
        for (int i = 0; i < kSlots && slots_[i].handle; ++i) {
            if (!(slots_[i] == hook)) continue;
            for (int k = i; k + 1 < kSlots; ++k) slots_[k] = slots_[k + 1];
            slots_[kSlots - 1] = WindowHook{};
            return 0;
        }
        return 1;
    }

    // Offers the event to every hook in order, clearing the result slot before each. Returns
    // whether any hook handled it; `result` then holds the last handling hook's result.
    bool dispatch(const PlatformEvent& event, int32_t& result) {
        bool handled = false;
        for (int i = 0; i < kSlots && slots_[i].handle; ++i) {
            int32_t r = 0;
            if (slots_[i].handle(slots_[i].context, event, r)) {
                handled = true;
                result = r;
            }
        }
        return handled;
    }

private:
    std::array<WindowHook, kSlots> slots_{};
};

} // namespace tavrin
