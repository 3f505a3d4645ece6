// The platform interface: everything the engine needs from the operating system's user side
// (message boxes, clipboard, clock, events, leaving the process). Two backends fill it: the SDL2
// window backend and the headless backend that tests and --headless use. The engine core sees
// only this interface; texts cross it in Shift-JIS and each backend converts at its edge.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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

    // Ends the process with `code`. Files the engine wrote must be flushed by the caller's exit
    // hook first. Backends release what they hold in before_exit (a test backend may throw there
    // to observe the exit without ending the test program).
    [[noreturn]] void exit_process(int code);

protected:
    virtual void before_exit(int code) { (void)code; }
};

} // namespace tavrin
