// A real engine over a temporary folder with the virtual clock, for driving the input and command
// hooks with window events and reading back what scripts would see.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine.h"
#include "support/test_platform.h"

namespace tavrin::test {

class InputFixture : public ::testing::Test {
protected:
    InputFixture() : engine(platform, dir.slash()) {
        engine.script.clock.set_virtual(true);
        engine.script.clock.fix();
    }

    // Environment keys for this engine ("KEY value" lines).
    void env(const std::string& text) {
        engine.environment.read("tavrin.env", [text](std::string_view) { return std::optional<std::string>(text); });
    }

    uint32_t now() const { return engine.script.clock.now(); }
    // Moves the engine clock on and fixes it, as the next scheduler pass would.
    uint32_t advance(uint32_t ms) {
        engine.script.clock.sleep(ms);
        return engine.script.clock.fix();
    }

    // Offers an event to the whole hook chain (commands, then input); true when a hook handled it.
    bool send(const PlatformEvent& e) {
        int32_t result = 0;
        return engine.window_hooks.dispatch(e, result);
    }
    bool key(int code, bool down = true, uint16_t modifiers = 0, bool repeat = false) {
        PlatformEvent e;
        e.kind = down ? EventKind::KeyDown : EventKind::KeyUp;
        e.code = code;
        e.modifiers = modifiers;
        e.repeat = repeat;
        return send(e);
    }
    void mouse(EventKind kind, int button, int32_t x, int32_t y) {
        PlatformEvent e;
        e.kind = kind;
        e.code = button;
        e.x = x, e.y = y;
        send(e);
    }
    void pad(EventKind kind, int32_t code, int32_t value, int32_t index = 0) {
        PlatformEvent e;
        e.kind = kind;
        e.code = code;
        e.x = value;
        e.index = index;
        send(e);
    }
    void snap() { engine.input.snapshot(now()); }

    TempDir dir;
    TestPlatform platform;
    Engine engine;
    Input& input = engine.input;
};

} // namespace tavrin::test
