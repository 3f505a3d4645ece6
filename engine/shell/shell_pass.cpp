#include "shell/shell_pass.h"

#include "engine.h"

namespace tavrin {

bool ShellPass::redraw_forced() { return false; }

void ShellPass::present_frame() {}

bool ShellPass::drain_events(int& quit_code) {
    uint32_t now = engine_.script.clock.now();
    engine_.sound.pump(now);
    PlatformEvent event;
    while (engine_.platform.poll_event(event, now)) {
        if (event.kind == EventKind::Quit) {
            quit_code = 0;
            return false;
        }
        int32_t result = 0;
        engine_.window_hooks.dispatch(event, result);
    }
    return true;
}

bool ShellPass::input_pressed(int code, uint32_t clock) {
    (void)code, (void)clock;
    return false;
}

bool ShellPass::skip_mode() { return false; }

uint32_t ShellPass::idle_budget(uint32_t clock) { return engine_.platform.next_event_in(clock); }

} // namespace tavrin
