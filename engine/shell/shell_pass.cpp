#include "shell/shell_pass.h"

#include <algorithm>

#include "engine.h"
#include "shell/main_loop.h"

namespace tavrin {

bool ShellPass::redraw_forced() { return false; }

void ShellPass::present_frame() {}

bool ShellPass::drain_events(int& quit_code) {
    uint32_t now = engine_.script.clock.now();
    PlatformEvent event;
    while (engine_.platform.poll_event(event, now)) {
        int32_t result = 0;
        bool handled = engine_.window_hooks.dispatch(event, result);
        // The command hook answers the close; without one a close ends the run.
        if (event.kind == EventKind::Quit && !handled) {
            quit_code = 0;
            return false;
        }
    }
    // The input snapshot of this pass, then what the commands asked for.
    engine_.input.snapshot(now);
    carry_out_requests(engine_);
    return true;
}

bool ShellPass::input_pressed(int code, uint32_t clock) { return engine_.input.pressed(code, clock); }

bool ShellPass::skip_mode() { return engine_.input.skipping(); }

uint32_t ShellPass::idle_budget(uint32_t clock) {
    uint32_t budget = engine_.platform.next_event_in(clock);
    // A press is a press for 60 ms: after new input the clock moves on by 1 ms only, so that the
    // scripts' next step still sees it however long everything else would let the engine sleep.
    uint32_t activity = engine_.input.activity();
    if (activity != activity_seen_) {
        activity_seen_ = activity;
        budget = std::min(budget, 1u);
    }
    return budget;
}

} // namespace tavrin
