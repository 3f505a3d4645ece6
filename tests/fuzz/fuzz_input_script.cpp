// Fuzz target of the --input line format. The text is parsed; the result must be sorted by time,
// hold only events in range and report errors in line order. The events are then replayed into a
// headless engine's hook chain (commands and input) with snapshots and queries in between, as the
// scheduler would, so that odd events cannot break the input state either.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine.h"
#include "platform/headless/headless_platform.h"
#include "shell/input_script.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tavrin::InputScript script = tavrin::parse_input_script(text);

    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    int last_line = 0;
    for (const auto& e : script.errors) {
        check(e.line > last_line && static_cast<size_t>(e.line) <= lines);
        check(!e.message.empty() && e.message.size() < 400);
        last_line = e.line;
    }
    uint32_t last_time = 0;
    for (const auto& s : script.events) {
        check(s.time >= last_time && s.time <= tavrin::kMaxScriptTime);
        last_time = s.time;
        const tavrin::PlatformEvent& e = s.event;
        if (e.kind == tavrin::EventKind::KeyDown || e.kind == tavrin::EventKind::KeyUp) check(e.code >= 0 && e.code < 256);
        check(e.index == 0 || e.index == 1);
    }

    // Replay: at most a few hundred events, the clock following their times.
    tavrin::HeadlessPlatform platform;
    tavrin::Engine engine(platform);
    engine.script.clock.set_virtual(true);
    uint32_t start = engine.script.clock.fix();
    engine.input.set_joystick_mode(2);
    size_t replayed = 0;
    for (const auto& s : script.events) {
        if (++replayed > 300) break;
        if (s.event.kind == tavrin::EventKind::Quit) continue; // a close would end the process
        uint32_t target = start + std::min<uint32_t>(s.time, 100000);
        while (engine.script.clock.now() < target) {
            engine.script.clock.sleep(std::min<uint32_t>(target - engine.script.clock.now(), 7));
            engine.script.clock.fix();
        }
        int32_t result = 0;
        engine.window_hooks.dispatch(s.event, result);
        uint32_t now = engine.script.clock.now();
        engine.input.snapshot(now);
        for (int index : {13, 130, 131, 136, 147, 255}) {
            (void)engine.input.pressed(index, now);
            (void)engine.input.down(index, now);
        }
        (void)engine.input.wheel(now);
        (void)engine.input.skipping();
        (void)engine.input.take_request();
    }
    return 0;
}
