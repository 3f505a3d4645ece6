/*
 * Script-facing system calls for the message window. Each handler reads its arguments from the
 * call context, acts on the engine's Text object, and pushes one integer result. Clear, colour,
 * font and pen changes are not applied directly: they are built as control records with
 * record::make and run through Text::execute_record. The handlers sit in one constant table, whose
 * names are checked for duplicates at compile time and handed out as a span.
 */
#include "text/console_syscalls.h"

#include "engine.h"
#include "script/syscall_table_check.h"
#include "tavrin_messages.h"
#include "text/control_record.h"

namespace tavrin {

namespace {

Text& text_of(SysCallContext& c) { return c.engine.text; }
// Gives optional argument k as an integer when it is present, otherwise `absent`; the bracketed
// trailing arguments in the table use it.
int32_t int_or(const SysCallContext& c, int k, int32_t absent) { return c.has_arg(k) ? c.arg_int(k) : absent; }

CallStatus sys_console_set(SysCallContext& c) {
    PageId page = static_cast<PageId>(c.arg_int(0));
    // An unknown page is reported as a script error but does not stop the call: the area is set on
    // the screen page instead.
    if (!c.engine.graphics.pages.is_page(page)) {
        c.engine.diag.script_error("%s", msg::kConsoleSetNoPage);
        page = c.engine.sprites.screen();
    }
    text_of(c).set_area(page, c.arg_int(1), c.arg_int(2), c.arg_int(3), c.arg_int(4));
    // Calls whose result is "-" in the table still push 0, so every call leaves exactly one value.
    return c.push_int(0);
}

CallStatus sys_console_on(SysCallContext& c) {
    text_of(c).console_on();
    return c.push_int(0);
}

CallStatus sys_console_off(SysCallContext& c) {
    text_of(c).console_off();
    return c.push_int(0);
}

CallStatus sys_console_is_on(SysCallContext& c) { return c.push_int(text_of(c).shown() ? 1 : 0); }

CallStatus sys_console_cls(SysCallContext& c) {
    // A 'w' record with no numeric fields, run through the same path as any other record.
    text_of(c).execute_record("w");
    return c.push_int(0);
}

CallStatus sys_console_color(SysCallContext& c) {
    Text& t = text_of(c);
    // A missing decoration becomes -1, so colour 0xFFFFFF alone builds "c0x00ffffff0xffffffff".
    int32_t color = c.arg_int(0), decoration = int_or(c, 1, -1);
    t.execute_record(record::make('c', {color, decoration}));
    // The values are also kept on the console exactly as passed, including a -1 decoration.
    t.console().remembered_color = color;
    t.console().remembered_decoration = decoration;
    return c.push_int(0);
}

CallStatus sys_console_font(SysCallContext& c) {
    Text& t = text_of(c);
    // In vertical writing the face gets an "@" prefix, so face X becomes "@X". It becomes the
    // record's text field after its four numbers.
    std::string face = t.settings().vertical ? "@" : "";
    face += c.arg_text(0);
    // Height, width and pitch default to -1, which the table describes as keeping the value;
    // narrow defaults to 0.
    t.execute_record(record::make('f', {int_or(c, 1, -1), int_or(c, 2, -1), int_or(c, 3, -1), int_or(c, 4, 0)}, face));
    return c.push_int(0);
}

CallStatus sys_console_locate(SysCallContext& c) {
    text_of(c).execute_record(record::make('l', {c.arg_int(0), c.arg_int(1)}));
    return c.push_int(0);
}

CallStatus sys_console_log_pages(SysCallContext& c) { return c.push_int(text_of(c).backlog_pages()); }

CallStatus sys_console_log_replay(SysCallContext& c) {
    Text& t = text_of(c);
    // Without a second argument the backlog page is drawn onto the message window's own page.
    PageId page = c.has_arg(1) ? static_cast<PageId>(c.arg_int(1)) : t.message_page();
    return c.push_int(t.replay_backlog_page(c.arg_int(0), page) ? 1 : 0);
}

constexpr SysCall kConsoleCalls[] = {
    {"console_set", sys_console_set, "i page, i x, i y, i width, i height", "-",
     "the message window's page and text area; the pen goes to the area's start"},
    {"console_on", sys_console_on, "", "-", "shows the message window (event message_window_on)"},
    {"console_off", sys_console_off, "", "-", "hides the message window (event message_window_off)"},
    {"console_is_on", sys_console_is_on, "", "i", "1 while the message window is shown"},
    {"console_cls", sys_console_cls, "", "-", "clears the message window (the w record; event message_clear)"},
    {"console_color", sys_console_color, "i colour, [i decoration]", "-",
     "text colour and decoration of the message window (the c record)"},
    {"console_font", sys_console_font, "s face, [i height], [i width], [i pitch], [i narrow]", "-",
     "font of the message window (the f record); -1 or a missing number keeps the value"},
    {"console_locate", sys_console_locate, "i x, i y", "-", "moves the message window's pen (the l record)"},
    {"console_log_pages", sys_console_log_pages, "", "i", "how many pages of text the backlog holds"},
    {"console_log_replay", sys_console_log_replay, "i pages_back, [i page]", "i",
     "draws a page of the backlog (0: the newest) as it was shown; 1 when drawn"},
};
// Compile-time check that no two entries share a name.
static_assert(all_names_distinct(kConsoleCalls));

} // namespace

std::span<const SysCall> console_syscalls() { return kConsoleCalls; }

} // namespace tavrin
