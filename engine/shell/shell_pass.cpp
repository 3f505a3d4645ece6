#include "shell/shell_pass.h"

#include <algorithm>
#include <cstdio>

#include "engine.h"
#include "graphics/png_writer.h"
#include "shell/main_loop.h"

namespace tavrin {

ShellPass::ShellPass(Engine& engine, std::vector<ScreenshotRequest> screenshots)
    : engine_(engine), screenshots_(std::move(screenshots)) {
    std::stable_sort(screenshots_.begin(), screenshots_.end(),
                     [](const ScreenshotRequest& a, const ScreenshotRequest& b) { return a.at_ms < b.at_ms; });
}

// A screenshot that has come due is taken on a frame of its own, at once.
bool ShellPass::redraw_forced() {
    return !screenshots_.empty() && static_cast<int32_t>(engine_.script.clock.now() - screenshots_.front().at_ms) >= 0;
}

void ShellPass::present_frame() {
    Sprites& sprites = engine_.sprites;
    uint32_t now = engine_.script.clock.now();
    // While text is skipped, AGGSKIP composes only every k-th due frame; the drawing-free skip
    // composes none.
    if (aggskip_divisor_ < 0) {
        int setting = engine_.environment.get_int("AGGSKIP", 0);
        aggskip_divisor_ = setting <= 0 ? 0 : std::min(setting, 3) + 1;
    }
    uint32_t frame = due_frames++;
    if (engine_.input.modes().drawing_free) {
        take_screenshots(now);
        return;
    }
    bool skipping = skip_mode();
    bool compose = !skipping || aggskip_divisor_ == 0 || frame % static_cast<uint32_t>(aggskip_divisor_) == 0;
    if (compose) {
        sprites.update_all(now);
        engine_.window.present_screen();
    }
    take_screenshots(now);
}

void ShellPass::take_screenshots(uint32_t now) {
    while (!screenshots_.empty() && static_cast<int32_t>(now - screenshots_.front().at_ms) >= 0) {
        const ScreenshotRequest& shot = screenshots_.front();
        const Page* screen = engine_.graphics.find_page(engine_.sprites.screen());
        std::string error;
        if (!screen || !write_png_file(*screen, shot.file, error))
            std::fprintf(stderr, "tavrin: screenshot %s: %s\n", shot.file.c_str(), screen ? error.c_str() : "no screen page");
        screenshots_.erase(screenshots_.begin());
    }
}

bool ShellPass::drain_events(int& quit_code) {
    uint32_t now = engine_.script.clock.now();
    engine_.sound.pump(now);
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

// A real clock sleeps through frames that would show nothing new (an idle window costs next to
// nothing); a virtual clock keeps the frame pace, since the null audio device is serviced by the
// passes and runs stay the same whatever is on the screen.
bool ShellPass::frame_wanted() { return engine_.script.clock.is_virtual() || engine_.sprites.busy(); }

bool ShellPass::input_pressed(int code, uint32_t clock) { return engine_.input.pressed(code, clock); }

bool ShellPass::skip_mode() { return engine_.input.skipping(); }

uint32_t ShellPass::idle_budget(uint32_t clock) {
    uint32_t budget = engine_.platform.next_event_in(clock);
    if (!screenshots_.empty()) {
        int32_t left = static_cast<int32_t>(screenshots_.front().at_ms - clock);
        budget = std::min(budget, left <= 0 ? 0u : static_cast<uint32_t>(left));
    }
    budget = std::min(budget, engine_.input.joystick_due_in(clock));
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
