// The shell's side of the scheduler pass: frames (composition and presentation, screenshots),
// window events through the hook chain, and input for the interrupt flags. Installed as the
// script engine's PassHooks by the program's start.
#pragma once
#include <cstdint>
#include <vector>

#include "script/script_engine.h"
#include "shell/command_line.h"

namespace tavrin {

struct Engine;

class ShellPass : public PassHooks {
public:
    explicit ShellPass(Engine& engine, std::vector<ScreenshotRequest> screenshots = {});

    bool redraw_forced() override;
    void present_frame() override;
    bool drain_events(int& quit_code) override;
    bool input_pressed(int code, uint32_t clock) override;
    bool skip_mode() override;
    uint32_t idle_budget(uint32_t clock) override;
    bool frame_wanted() override;

    // Frames counted for the frame-skipping divisor while text is skipped.
    uint32_t due_frames = 0;

private:
    void take_screenshots(uint32_t now);

    Engine& engine_;
    uint32_t activity_seen_ = 0; // the input activity the last idle budget allowed for
    std::vector<ScreenshotRequest> screenshots_; // sorted by time; taken ones are removed
    int aggskip_divisor_ = -1;
};

} // namespace tavrin
