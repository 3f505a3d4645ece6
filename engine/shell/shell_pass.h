// The shell's side of the scheduler pass: frames (composition and presentation, screenshots),
// window events through the hook chain, and input for the interrupt flags. Installed as the
// script engine's PassHooks by the program's start.
#pragma once
#include <cstdint>

#include "script/script_engine.h"

namespace tavrin {

struct Engine;

class ShellPass : public PassHooks {
public:
    explicit ShellPass(Engine& engine) : engine_(engine) {}

    bool redraw_forced() override;
    void present_frame() override;
    bool drain_events(int& quit_code) override;
    bool input_pressed(int code, uint32_t clock) override;
    bool skip_mode() override;
    uint32_t idle_budget(uint32_t clock) override;

private:
    Engine& engine_;
    uint32_t activity_seen_ = 0; // the input activity the last idle budget allowed for
};

} // namespace tavrin
