/*
 * Implements the script system calls for diagnostics and hands them out as a table through
 * diag_syscalls(). Each handler turns its arguments into DebugoutArg records with debugout_args,
 * passes them to the engine's Diag object and pushes an integer result. That result is 0 for every
 * call except message_box. message_box maps the script's Windows-style box type to buttons and an
 * icon with script_box_style, shows the text through Diag::ask, then maps the answer back with
 * script_box_result. script_box_result needs that same style so that the returned code is one of
 * the buttons the script asked for.
 */
#include "diag/diag_syscalls.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// Windows button codes that scripts compare against.
constexpr int32_t kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdYes = 6, kIdNo = 7,
                  kIdTryAgain = 10;

// Script button sets (MB_OK ... MB_CANCELTRYCONTINUE).
enum ScriptButtonSet {
    // The values are the low four bits of a script box type and match the numbering given in
    // message_box's table entry; both switches below depend on them.
    kSetOk = 0,
    kSetOkCancel = 1,
    kSetAbortRetryIgnore = 2,
    kSetYesNoCancel = 3,
    kSetYesNo = 4,
    kSetRetryCancel = 5,
    kSetCancelTryContinue = 6,
};

// Arguments first..last as debugout sees them.
std::vector<DebugoutArg> debugout_args(SysCallContext& c, int first) {
    std::vector<DebugoutArg> args;
    // The loop starts at `first` so that message_box can skip its box-type argument; with no
    // arguments past `first` the vector is empty.
    for (int k = first; k < c.argc(); ++k) {
        const Value& v = c.arg(k);
        DebugoutArg a;
        // Array arguments record only their kind, so output shows a placeholder and not the
        // elements; ints and any type not listed here are read as ints.
        switch (v.type) {
        case kTypeFloat:
            a.kind = DebugoutArg::Kind::Float, a.float_value = v.as_float();
            break;
        case kTypeString:
            a.kind = DebugoutArg::Kind::String, a.text = std::string(c.arg_text(k));
            break;
        case kTypeIntArray:
            a.kind = DebugoutArg::Kind::IntArray;
            break;
        case kTypeFloatArray:
            a.kind = DebugoutArg::Kind::FloatArray;
            break;
        case kTypeStringArray:
            a.kind = DebugoutArg::Kind::StringArray;
            break;
        default:
            a.kind = DebugoutArg::Kind::Int, a.int_value = v.as_int();
            break;
        }
        args.push_back(std::move(a));
    }
    return args;
}

// The values as debugout writes them, without the call stack.
std::string values_text(const std::vector<DebugoutArg>& args) {
    // Every value is followed by one space, the last one too. For example, Int 5 then String "hi"
    // gives "5 hi ".
    std::string text;
    char buf[512];
    for (const DebugoutArg& a : args) {
        switch (a.kind) {
        case DebugoutArg::Kind::Int:
            std::snprintf(buf, sizeof buf, "%d ", a.int_value), text += buf;
            break;
        case DebugoutArg::Kind::Float:
            // The cast makes explicit the promotion to double that %f expects.
            std::snprintf(buf, sizeof buf, "%f ", static_cast<double>(a.float_value)), text += buf;
            break;
        case DebugoutArg::Kind::String:
            text += a.text + " ";
            break;
        case DebugoutArg::Kind::IntArray:
            text += "[INT_ARRAY] ";
            break;
        case DebugoutArg::Kind::FloatArray:
            text += "[FIXED_ARRAY] ";
            break;
        case DebugoutArg::Kind::StringArray:
            text += "[STRING_ARRAY] ";
            break;
        }
    }
    return text;
}

CallStatus sys_debugout(SysCallContext& c) {
    // Every argument goes to debugout, and the script always gets 0.
    c.engine.diag.debugout(debugout_args(c, 0));
    return c.push_int(0);
}

CallStatus sys_debugout_box(SysCallContext& c) {
    c.engine.diag.debugout_box(debugout_args(c, 0));
    return c.push_int(0);
}

// Opens the debug log in the desktop's viewer for text files. Without a desktop (headless runs)
// the log only notes that it would have.
CallStatus sys_debugout_open(SysCallContext& c) {
    Diag& diag = c.engine.diag;
    // The absolute path is what both failure messages report.
    std::string path = fs::absolute_path(diag.log_path());
    char line[1024];
    // Headless runs only write a log line naming the path, and the script still gets 0.
    if (!c.engine.platform.has_desktop()) {
        std::snprintf(line, sizeof line, msg::kDebugoutOpenNoDesktop, path.c_str());
        diag.debug_log(line);
        return c.push_int(0);
    }
    std::optional<std::string> disk = fs::to_disk_path(path);
    // A path with no disk form, or an xdg-open that cannot be started, is only noted in the log;
    // the call returns 0 either way.
    if (!disk || !start_detached("xdg-open", {*disk})) {
        std::snprintf(line, sizeof line, msg::kDebugoutOpenFailed, path.c_str());
        diag.debug_log(line);
    }
    return c.push_int(0);
}

// message_box(box type, values...): the values as debugout writes them, in a box of that type.
CallStatus sys_message_box(SysCallContext& c) {
    const Value& type = c.arg(0);
    // A float box type is truncated first. For example, 52 (0x34) gives set 4, Yes/No, and icon
    // nibble 3, Warning.
    ScriptBoxStyle style =
        script_box_style(type.type == kTypeFloat ? truncate_to_int(type.as_float()) : type.as_int());
    // Argument 0 is the box type, so the text starts at argument 1.
    std::string text = values_text(debugout_args(c, 1));
    // Text at or over kBoxTextLimit is cut to one character below the limit.
    if (text.size() >= Diag::kBoxTextLimit) text.resize(Diag::kBoxTextLimit - 1);
    Diag& diag = c.engine.diag;
    // The caption is cut to at most 259 characters.
    BoxAnswer answer = diag.ask(diag.caption().substr(0, 259), text, style.buttons, style.icon);
    return c.push_int(script_box_result(style, answer));
}

// Each entry gives the script name, the handler, the argument list, the result type and a
// description; the static_assert checks at compile time that no name repeats.
constexpr SysCall kDiagCalls[] = {
    {"debugout", sys_debugout, "...", "-",
     "writes the values and the call stack to debugout.log (development mode only)"},
    {"debugout_box", sys_debugout_box, "...", "-",
     "as debugout, then shows the text in an OK box and puts it on the clipboard"},
    {"debugout_open", sys_debugout_open, "", "-", "opens debugout.log in the desktop's text viewer"},
    {"message_box", sys_message_box, "i type, ...", "i",
     "shows the values in a box; type: buttons 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, "
     "4 Yes/No, 5 Retry/Cancel, 6 Cancel/Try again/Continue, plus an icon 0x10 0x20 0x30 0x40; returns the "
     "button: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 6 Yes, 7 No, 10 Try again"},
};
static_assert(all_names_distinct(kDiagCalls));

} // namespace

ScriptBoxStyle script_box_style(int32_t box_type) {
    ScriptBoxStyle style;
    // Bits above 7 are ignored. For example, 0x23 gives set 3, Yes/No/Cancel, with icon nibble 2,
    // which shows as Information.
    style.set = box_type & 0xF;
    switch (style.set) {
    case kSetOkCancel:
        style.buttons = BoxButtons::OkCancel;
        break;
    case kSetYesNoCancel:
        style.buttons = BoxButtons::YesNoCancel;
        break;
    case kSetYesNo:
        style.buttons = BoxButtons::YesNo;
        break;
    // Abort/Retry/Ignore and Cancel/Try again/Continue show as Retry/Cancel: abort and cancel
    // stop, retry and try again go on; "ignore" and "continue" are not offered.
    case kSetAbortRetryIgnore:
    case kSetRetryCancel:
    case kSetCancelTryContinue:
        style.buttons = BoxButtons::RetryCancel;
        break;
    case kSetOk:
        style.buttons = BoxButtons::Ok;
        break;
    default:
        // Sets 7-15 show OK, and `set` is reset to kSetOk so that script_box_result answers kIdOk.
        style.buttons = BoxButtons::Ok, style.set = kSetOk;
        break;
    }
    // Only nibbles 1 and 3 change the icon; 0, 2, 4 and every other value show Information.
    switch ((box_type >> 4) & 0xF) {
    case 1:
        style.icon = BoxIcon::Error;
        break; // MB_ICONHAND
    case 3:
        style.icon = BoxIcon::Warning;
        break; // MB_ICONEXCLAMATION
    default:
        style.icon = BoxIcon::Information;
        break; // MB_ICONQUESTION, MB_ICONASTERISK, none
    }
    return style;
}

int32_t script_box_result(const ScriptBoxStyle& style, BoxAnswer answer) {
    // Ok, Retry and Yes go on; Cancel and No hold back. No is kept apart only where it is offered.
    bool go_on = answer == BoxAnswer::Ok || answer == BoxAnswer::Retry || answer == BoxAnswer::Yes;
    // Each case returns one of its own set's codes. For example, Abort/Retry/Ignore is shown as
    // Retry/Cancel: Retry gives kIdRetry (4), and any other answer gives kIdAbort (3).
    switch (style.set) {
    case kSetOkCancel:
        return go_on ? kIdOk : kIdCancel;
    case kSetAbortRetryIgnore:
        return go_on ? kIdRetry : kIdAbort;
    case kSetYesNoCancel:
        // Only this set tells No (7) apart from Cancel (2).
        return go_on ? kIdYes : answer == BoxAnswer::No ? kIdNo : kIdCancel;
    case kSetYesNo:
        return go_on ? kIdYes : kIdNo;
    case kSetRetryCancel:
        return go_on ? kIdRetry : kIdCancel;
    case kSetCancelTryContinue:
        return go_on ? kIdTryAgain : kIdCancel;
    // The OK set and any set value outside 0-6 answer kIdOk.
    default:
        return kIdOk;
    }
}

std::span<const SysCall> diag_syscalls() {
    return kDiagCalls;
}

} // namespace tavrin
