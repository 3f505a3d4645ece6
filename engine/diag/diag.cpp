/*
 * Builds and shows error and notice boxes, script error reports and debugout text, and appends
 * lines to debugout.log. Formatted text passes through vformat_limited, which cuts it to the box
 * limit without leaving a trailing lead byte. show_box then copies the text to the clipboard and
 * shows it under the window caption. Script reports gather frames through the optional hooks,
 * prefix the position, log the text and, when shown, box it, with Cancel ending the process
 * through cancel_exit. clipboard_mark_ links debugout_box to the next show_box, so the next report
 * is appended after the debugout text on the clipboard.
 */
#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>

#include "common/sjis.h"
#include "common/file_ptr.h"
#include "platform/file_system.h"
#include "tavrin_messages.h"

namespace tavrin {

// Formats into a buffer of `limit` bytes. The va_list is copied so the caller's list stays usable.
// vsnprintf returns the untruncated length, so n >= limit means the text was cut at limit - 1
// bytes.
std::string vformat_limited(size_t limit, const char* format, va_list args) {
    std::string out(limit, '\0');
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(out.data(), limit, format, copy);
    va_end(copy);
    // A formatting error yields an empty string rather than partial text.
    if (n < 0) return {};
    size_t len = std::min(static_cast<size_t>(n), limit - 1);
    out.resize(len);
    // The walk starts at byte 0 because whether a byte is a lead or a trail depends on what
    // precedes it, and a lead byte left in the last position is dropped. Example: with limit 8 and
    // a double-byte character starting at index 6, the 7-byte result loses its lone lead byte and
    // becomes 6 bytes.
    if (static_cast<size_t>(n) >= limit) {
        // Never leave half a double-byte character at the cut.
        for (size_t i = 0; i < out.size(); i += sjis::char_length(out, i))
            if (sjis::is_lead_byte(static_cast<uint8_t>(out[i])) && i + 1 == out.size()) out.resize(i);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Boxes
// ---------------------------------------------------------------------------------------------

BoxAnswer Diag::show_box(std::string text, BoxButtons buttons) {
    // Runs before the clipboard and the box so the window layer can prepare for a modal dialog.
    if (before_dialog) before_dialog();

    // Clipboard copy: appended when the engine itself put text there since the last box.
    if (clipboard_mark_) {
        std::string present = platform_.clipboard_text();
        // The combined text is kept only while it stays under kBoxTextLimit; otherwise the box
        // text replaces the clipboard contents.
        if (present.size() + text.size() < kBoxTextLimit) platform_.set_clipboard_text(present + text);
        else platform_.set_clipboard_text(text);
    } else {
        platform_.set_clipboard_text(text);
    }
    // Any box consumes the mark, so only the first box after debugout_box appends.
    clipboard_mark_ = false;

    std::string caption = caption_.substr(0, 259);
    return platform_.message_box(caption, text, buttons, BoxIcon::Error);
}

void Diag::error_box(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_limited(kBoxTextLimit, format, args);
    va_end(args);
    // Retry returns to the caller; Cancel does not return.
    if (show_box(std::move(text), BoxButtons::RetryCancel) == BoxAnswer::Cancel) cancel_exit();
}

void Diag::notice_box(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_limited(kBoxTextLimit, format, args);
    va_end(args);
    show_box(std::move(text), BoxButtons::Ok);
}

BoxAnswer Diag::ask(std::string_view caption, std::string_view text, BoxButtons buttons, BoxIcon icon) {
    if (before_dialog) before_dialog();
    return platform_.message_box(caption, text, buttons, icon);
}

void Diag::cancel_exit() {
    if (exit_hook) {
        auto hook = std::move(exit_hook); // a report inside the hook must not run it again
        exit_hook = nullptr;
        hook();
    }
    // The process ends whether or not a hook was set.
    platform_.exit_process(kCancelExitCode);
}

void Diag::out_of_memory(const char* caption) {
    // Shown directly through the platform, without before_dialog or the clipboard copy, and under
    // the caller's caption instead of the window title.
    platform_.message_box(caption, msg::kOutOfMemory, BoxButtons::Ok, BoxIcon::Error);
    cancel_exit();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Script reports and the debug log
// ---------------------------------------------------------------------------------------------

namespace {

// Doubling each '%' lets object names pass through the later printf step unchanged: "a%b" becomes
// "a%%b" and prints as "a%b".
std::string escape_percent(std::string_view s) {
    std::string r;
    for (char c : s) {
        r += c;
        if (c == '%') r += '%';
    }
    return r;
}

std::string position(const ScriptFrame& f) { return escape_percent(f.object_name) + "(" + std::to_string(f.line) + ")"; }

} // namespace

// With up to three frames, every frame is named. With four or more, only frame 0 and the last
// three appear, and the prefix ends in a line break. Example: five frames name frames 0, 2, 3 and
// 4.
std::string Diag::position_prefix(const std::vector<ScriptFrame>& frames, std::string_view message) {
    if (frames.empty()) return std::string(message);
    size_t d = frames.size() - 1;
    std::string text;
    switch (d) {
    case 0: text = position(frames[0]) + " : "; break;
    case 1: text = position(frames[0]) + "." + position(frames[1]) + " : "; break;
    case 2: text = position(frames[0]) + "." + position(frames[1]) + "." + position(frames[2]) + " : "; break;
    default:
        text = position(frames[0]) + "." + position(frames[d - 2]) + "." + position(frames[d - 1]) + "." +
               position(frames[d]) + " : \n";
        break;
    }
    // The message is appended unescaped, since its % directives are the ones the caller's
    // arguments fill.
    return text + std::string(message);
}

std::string Diag::format_log_line(const std::tm& t, std::string_view text) {
    char stamp[32];
    // tm_mon is zero-based, hence the +1, and the year keeps only its last two digits.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d_%02d%02d ", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min);
    return std::string(stamp) + std::string(text) + "\n";
}

void Diag::debug_log(std::string_view text) {
    // Distribution mode drops every log line, including debugout text.
    if (distribution_mode_) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The file is opened in append mode for each line rather than kept open between calls.
    FilePtr f = fs::open_file(log_path(), "a+t");
    if (!f) return; // a log that cannot be opened drops the line
    std::string line = format_log_line(local, text);
    std::fwrite(line.data(), 1, line.size(), f.get());
}

void Diag::script_report(bool show, const char* format, va_list args) {
    if (distribution_mode_) return;
    // The watch line is refreshed and the editor opened before frames are read and the text is
    // formatted; skip mode is left only for shown reports.
    if (refresh_watch_line) refresh_watch_line();
    if (show && auto_open_error_line && open_editor_at_error) open_editor_at_error();
    std::vector<ScriptFrame> frames = script_frames ? script_frames() : std::vector<ScriptFrame>{};
    // The position prefix becomes part of the format string, so the caller's arguments are
    // formatted against the combined string.
    std::string prefixed = position_prefix(frames, format);
    std::string text = vformat_limited(kBoxTextLimit, prefixed.c_str(), args);
    // A log-only report returns here without a box and never ends the process.
    if (!show) {
        debug_log(text);
        return;
    }
    if (leave_skip_mode) leave_skip_mode();
    debug_log(text);
    if (show_box(std::move(text), BoxButtons::RetryCancel) == BoxAnswer::Cancel) cancel_exit();
}

void Diag::script_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    script_report(true, format, args);
    va_end(args);
}

void Diag::script_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    script_report(false, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] debugout
// ---------------------------------------------------------------------------------------------

std::string Diag::format_debugout(const std::vector<DebugoutArg>& args, const std::vector<ScriptFrame>& frames) {
    std::string text;
    char buf[512];
    for (const DebugoutArg& a : args) {
        switch (a.kind) {
        // Each argument is followed by a space. Array arguments print only a type tag, not their
        // contents.
        case DebugoutArg::Kind::Int: std::snprintf(buf, sizeof buf, "%d ", a.int_value); text += buf; break;
        case DebugoutArg::Kind::Float:
            std::snprintf(buf, sizeof buf, "%f ", static_cast<double>(a.float_value));
            text += buf;
            break;
        case DebugoutArg::Kind::String: text += a.text + " "; break;
        case DebugoutArg::Kind::IntArray: text += "[INT_ARRAY] "; break;
        case DebugoutArg::Kind::FloatArray: text += "[FIXED_ARRAY] "; break;
        case DebugoutArg::Kind::StringArray: text += "[STRING_ARRAY] "; break;
        }
    }
    // Frames are listed from the last one in the vector down to frame 0, each on its own line with
    // its case folded.
    for (size_t i = frames.size(); i-- > 0;) {
        std::string line = frames[i].object_name + "(" + std::to_string(frames[i].line) + ")";
        sjis::fold_case(line);
        text += "\n" + line;
    }
    text += "\n-------------------";
    // Positions name the source files, not the objects.
    for (size_t pos = 0; (pos = text.find(".tvo", pos)) != std::string::npos; pos += 4) text.replace(pos, 4, ".tvs");
    return text;
}

void Diag::debugout(const std::vector<DebugoutArg>& args) {
    std::vector<ScriptFrame> frames = script_frames ? script_frames() : std::vector<ScriptFrame>{};
    debug_log(format_debugout(args, frames));
}

void Diag::debugout_box(const std::vector<DebugoutArg>& args) {
    std::vector<ScriptFrame> frames = script_frames ? script_frames() : std::vector<ScriptFrame>{};
    std::string text = format_debugout(args, frames);
    debug_log(text);
    // The log receives the uncut text; only the clipboard and box copies are cut to kBoxTextLimit
    // - 1 bytes.
    if (text.size() >= kBoxTextLimit) text.resize(kBoxTextLimit - 1);
    // The engine's own clipboard text: the next box appends to it.
    if (before_dialog) before_dialog();
    platform_.set_clipboard_text(text);
    platform_.message_box(caption_.substr(0, 259), text, BoxButtons::Ok, BoxIcon::Error);
    // Set after the box closes, so the next show_box appends to this text rather than replacing
    // it.
    clipboard_mark_ = true;
}

} // namespace tavrin
