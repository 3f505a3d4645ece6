// The headless backend: no window, no audio device. Message boxes are written to standard error
// as "box: " + text (UTF-8) and answered as --answer says; the clipboard is kept in memory.
// Scripted input (--input) is handed out by engine clock; the pointer and caps lock are kept as
// state so that runs and tests can see what the engine did with them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/input_script.h"

namespace tavrin {

class HeadlessPlatform : public Platform {
public:
    // answer_retry: how Retry/Cancel boxes are answered (--answer=retry|cancel); Yes/No boxes are
    // answered Yes for retry and No for cancel.
    explicit HeadlessPlatform(bool answer_retry = false, std::FILE* box_stream = stderr)
        : answer_retry_(answer_retry), box_stream_(box_stream) {}

    BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                          BoxIcon icon) override;
    void set_clipboard_text(std::string_view text) override { clipboard_ = text; }
    std::string clipboard_text() override { return clipboard_; }
    uint32_t clock_ms() override;

    // --- Scripted input ----------------------------------------------------------------------
    // Events sorted by time, times in ms after `start_clock` (the engine clock when the run began).
    void set_scripted_input(std::vector<ScriptedEvent> events, uint32_t start_clock);
    // The next event whose time has come by `engine_clock`.
    bool poll_event(PlatformEvent& event, uint32_t engine_clock) override;
    uint32_t next_event_in(uint32_t engine_clock) override;
    size_t scripted_events_left() const { return scripted_.size() - next_scripted_; }

    // --- The pointer and caps lock, as state ---------------------------------------------------
    // Caps lock toggles with each scripted press of the key.
    bool caps_lock_on() const override { return caps_lock_; }
    void set_caps_lock(bool on) { caps_lock_ = on; }
    void warp_mouse(int32_t x, int32_t y) override { pointer_x = x, pointer_y = y; }
    void show_cursor(bool shown) override { cursor_shown = shown; }
    void capture_mouse(bool on) override { mouse_captured = on; }
    void confine_mouse(int32_t x, int32_t y, int32_t w, int32_t h) override { confined = {x, y, w, h}; }
    int32_t pointer_x = 0, pointer_y = 0;
    bool cursor_shown = true;
    bool mouse_captured = false;
    struct Rect {
        int32_t x = 0, y = 0, w = 0, h = 0;
    } confined;

    // An unattended run must not loop for ever on a box that retrying cannot clear: the same text
    // answered Retry this many times in a row is answered Cancel the next time.
    static constexpr int kMaxRetriesOfSameText = 10;

private:
    bool answer_retry_;
    std::FILE* box_stream_;
    std::string clipboard_;
    std::string last_retried_text_;
    int same_text_retries_ = 0;
    std::vector<ScriptedEvent> scripted_;
    size_t next_scripted_ = 0;
    uint32_t scripted_start_ = 0;
    bool caps_lock_ = false;
};

} // namespace tavrin
