// Keyboard, mouse, wheel and controller input as scripts see it: 256 key states with press times
// (indexes 0-127 virtual keys, 128 and above the logical buttons: 130 decide, 131 cancel, 136
// skip, ...), the press counter, the mouse position in picture coordinates, and the skip and auto
// modes. The input hook records window events into the live state; once per scheduler pass the
// live state is copied into the snapshot that scripts read, so one script step sees one
// consistent picture of the input.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/window.h"
#include "script/syscall.h"

namespace tavrin {

struct Engine;

// The skip and auto modes, shared with the message layer, sound and composition.
struct SkipModes {
    bool read_skip = false;     // skip text already read
    bool forced_skip = false;   // skip all text
    bool auto_play = false;
    bool drawing_free = false;  // forced skip that also suppresses composition
};

class Input {
public:
    explicit Input(Engine& engine);

    // The input hook: records key, mouse, wheel, focus and controller events. Returns false (not
    // handled) so later hooks see the events too.
    bool handle(const PlatformEvent& event);

    // Takes the snapshot (or clears it while input is disabled for scripts) and the caps-lock
    // state; polls the controller state at most every 10 ms into synthetic key presses.
    void snapshot(uint32_t now);

    // A press of `index` in the snapshot less than 60 ms before `now`; taken once.
    bool pressed(int index, uint32_t now);
    // `index` held in the snapshot, or pressed less than 15 ms before `now`.
    bool down(int index, uint32_t now) const;

    // Whether text is being skipped now (forced or drawing-free skip, read-skip, caps lock).
    bool skipping() const;
    const SkipModes& modes() const { return modes_; }
    void set_skip_mode(int mode);

    // A pending request (Part of the command hook: save, load, configuration ...), taken once.
    std::optional<int> take_request();
    void post_request(int request);

    // Back to the state at start (keybd_enable, engine reset).
    void reset();

private:
    Engine& engine_;
    SkipModes modes_;
};

std::span<const SysCall> input_syscalls();

} // namespace tavrin
