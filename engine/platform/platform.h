// The platform interface: everything the engine needs from the operating system's user side
// (message boxes, clipboard, clock, events, leaving the process). Two backends fill it: the SDL2
// window backend and the headless backend that tests and --headless use. The engine core sees
// only this interface; texts cross it in Shift-JIS and each backend converts at its edge.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace tavrin {

// A backend that cannot show a set may answer from a nearby one (Retry for OK or Yes, Cancel for
// Cancel or No); callers map the answer onto the set they asked for.
enum class BoxButtons { Ok, RetryCancel, YesNo, OkCancel, YesNoCancel };
enum class BoxIcon { Error, Warning, Information };
enum class BoxAnswer { Ok, Retry, Cancel, Yes, No };

class Platform {
public:
    virtual ~Platform() = default;

    // Shows a modal box and returns the answer. caption and text are Shift-JIS.
    virtual BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                                  BoxIcon icon) = 0;

    // The clipboard holds plain text; Shift-JIS on this side.
    virtual void set_clipboard_text(std::string_view text) = 0;
    virtual std::string clipboard_text() = 0;

    // True when a desktop session is there to open files in other programs (a window backend on a
    // running display); headless runs say no.
    virtual bool has_desktop() const { return false; }

    // Monotonic milliseconds; never 0.
    virtual uint32_t clock_ms() = 0;

    // Lets the window breathe during long work (folder scans). Returns false when the user asked
    // to quit; `quit_code` then holds the exit code the quit request carried.
    virtual bool pump_events(int& quit_code) {
        (void)quit_code;
        return true;
    }

    // Sleeps up to `ms` milliseconds; a window backend wakes early when an event arrives.
    virtual void wait(uint32_t ms);

    // --- The window ------------------------------------------------------------------------
    // Backends without a window keep these defaults. Sizes and positions are the client area's,
    // in logical pixels (HiDPI scaling is the backend's business).
    virtual bool has_window() const { return false; }
    // Opens the one window; false (with the reason on standard error) when it cannot be had.
    virtual bool open_window(const WindowRequest& request) { (void)request; return false; }
    // The next waiting event, without blocking; false when none is waiting. `engine_clock` is the
    // frame clock: a backend that replays scripted input hands out what is due by then.
    virtual bool poll_event(PlatformEvent& event, uint32_t engine_clock) {
        (void)event, (void)engine_clock;
        return false;
    }
    // Milliseconds of engine clock until the next scripted event; UINT32_MAX when none is queued.
    virtual uint32_t next_event_in(uint32_t engine_clock) { (void)engine_clock; return UINT32_MAX; }
    // Shows the screen page: uploads or rescales the flagged strips (clearing their flags), paints
    // the picture at its placement and the borders black.
    virtual void present(PresentRequest& request) { (void)request; }
    virtual void set_title(std::string_view sjis) { (void)sjis; }
    virtual void set_full_screen(bool on) { (void)on; }
    virtual bool full_screen() const { return false; }
    virtual void client_size(int32_t& width, int32_t& height) const { width = height = 0; }
    virtual void set_client_size(int32_t width, int32_t height) { (void)width, (void)height; }
    virtual void window_position(int32_t& x, int32_t& y) const { x = y = -9999; }
    virtual void desktop_size(int32_t& width, int32_t& height) const { width = 1920, height = 1080; }
    // The pointer: shown or hidden over the client area, moved to a client position, captured
    // (button up outside the window still arrives), confined to a client rectangle (w 0: free).
    virtual void show_cursor(bool shown) { (void)shown; }
    virtual void warp_mouse(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void capture_mouse(bool on) { (void)on; }
    virtual void confine_mouse(int32_t x, int32_t y, int32_t w, int32_t h) { (void)x, (void)y, (void)w, (void)h; }
    virtual bool caps_lock_on() const { return false; }
    // A long task's progress (the name-cache scan of development mode): done of total, shown in a
    // small window until `done` reaches `total`. caption is Shift-JIS.
    virtual void show_progress(std::string_view caption, int64_t done, int64_t total) {
        (void)caption, (void)done, (void)total;
    }

    // Ends the process with `code`. Files the engine wrote must be flushed by the caller's exit
    // hook first. Backends release what they hold in before_exit (a test backend may throw there
    // to observe the exit without ending the test program).
    [[noreturn]] void exit_process(int code);

protected:
    virtual void before_exit(int code) { (void)code; }
};

} // namespace tavrin
