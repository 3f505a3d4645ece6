// Error reports and the debug log.
//
// Two ways to report a problem:
//  - a message box: error_box (Retry/Cancel) for problems that need an answer, notice_box (OK);
//    shown in both resource modes. Cancel runs the exit hook and ends the process with -1 (255).
//  - script_error: prefixes the script position, appends to "debugout.log" and shows the
//    Retry/Cancel box; script_log writes only the log line. Both are silent in distribution mode.
//
// Every box first copies its text to the clipboard, so a script writer can paste the report. When
// the engine itself put text there since the last box (the message-box form of debugout), the new
// text is appended to it instead of replacing it.
#pragma once
#include <cstdarg>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tavrin {

// One call frame as error reports name it: the stored object name and the frame's last line mark.
struct ScriptFrame {
    std::string object_name;
    int line = 0;
};

// One argument of debugout, as far as its text is concerned.
struct DebugoutArg {
    enum class Kind { Int, Float, String, IntArray, FloatArray, StringArray } kind = Kind::Int;
    int int_value = 0;
    float float_value = 0;
    std::string text;
};

class Diag {
public:
    static constexpr size_t kBoxTextLimit = 4096; // characters of a box, terminator included
    static constexpr int kCancelExitCode = -1;

    explicit Diag(Platform& platform) : platform_(platform) {}

    // --- Settings made by start-up and the other subsystems ---------------------------------
    void set_distribution_mode(bool on) { distribution_mode_ = on; }
    bool distribution_mode() const { return distribution_mode_; }
    // Folder of "debugout.log" (ends in "/"; empty means the current folder).
    void set_log_folder(std::string folder) { log_folder_ = std::move(folder); }
    std::string log_path() const { return log_folder_ + "debugout.log"; }
    // Caption of every box: the window title, Shift-JIS.
    void set_caption(std::string caption) { caption_ = std::move(caption); }
    const std::string& caption() const { return caption_; }

    // Hooks the later subsystems fill; each may stay empty.
    std::function<void()> exit_hook;                          // runs before Cancel ends the process
    std::function<std::vector<ScriptFrame>()> script_frames;  // frame 0 first; empty: no script position
    std::function<void()> refresh_watch_line;                 // developer watch line
    std::function<void()> leave_skip_mode;                    // before a script error box
    std::function<void()> open_editor_at_error;               // when "AutoOpenErrorLine" is set
    std::function<void()> before_dialog;                      // the window layer's pre-dialog hook
    bool auto_open_error_line = false;

    // --- Boxes ------------------------------------------------------------------------------
    // Returns only on Retry; Cancel ends the process.
    void error_box(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void notice_box(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A box with explicit caption and buttons that returns the answer (Cancel does not exit).
    BoxAnswer ask(std::string_view caption, std::string_view text, BoxButtons buttons, BoxIcon icon);
    // The engine's common out-of-memory report; caption "malloc" or "realloc". Ends the process.
    [[noreturn]] void out_of_memory(const char* caption);
    [[noreturn]] void cancel_exit();

    // --- Script reports ---------------------------------------------------------------------
    void script_error(const char* format, ...);
    void script_log(const char* format, ...);
    // The same with the arguments already gathered.
    void vscript_error(const char* format, va_list args) { script_report(true, format, args); }
    void debug_log(std::string_view text);

    // --- debugout ---------------------------------------------------------------------------
    // The text debugout writes: arguments, the call stack (current frame first) and a rule.
    static std::string format_debugout(const std::vector<DebugoutArg>& args, const std::vector<ScriptFrame>& frames);
    // debugout: the text goes to the debug log (nothing in distribution mode).
    void debugout(const std::vector<DebugoutArg>& args);
    // The message-box form: log, clipboard (the mark stays set) and an OK box.
    void debugout_box(const std::vector<DebugoutArg>& args);

    // --- Pieces exposed for tests -----------------------------------------------------------
    // "%s(%d) : %s" and its nested forms; "%" in object names is escaped so that the result can
    // be used as a printf format for the message's own arguments.
    static std::string position_prefix(const std::vector<ScriptFrame>& frames, std::string_view message);
    static std::string format_log_line(const std::tm& local_time, std::string_view text);
    bool clipboard_mark() const { return clipboard_mark_; }

private:
    BoxAnswer show_box(std::string text, BoxButtons buttons);
    void script_report(bool show, const char* format, va_list args);

    Platform& platform_;
    bool distribution_mode_ = false;
    bool clipboard_mark_ = false;
    std::string log_folder_;
    std::string caption_;
};

// printf into a std::string, cut to `limit` - 1 characters as the engine's fixed buffers are.
std::string vformat_limited(size_t limit, const char* format, va_list args);

} // namespace tavrin
