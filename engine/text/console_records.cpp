// Control records and the console state; replay of the backlog.
#include <algorithm>

#include "engine.h"
#include "text/control_record.h"
#include "text/sjis_text.h"
#include "text/text.h"

namespace tavrin {

namespace {
// Reads operand k as an integer: a float is truncated toward zero, and a string, any other type or
// a missing operand gives 0, so 2.9 reads as 2 and a third operand of a two-operand call reads as
// 0.
int32_t operand_int(std::span<const Value> ops, size_t k) {
    if (k >= ops.size()) return 0;
    const Value& v = ops[k];
    if (v.type == kTypeFloat) return static_cast<int32_t>(v.as_float());
    return v.type == kTypeInt ? v.as_int() : 0;
}
} // namespace

// =============================================================================================
// [SECTION] Control codes: the instruction's operands become a record
// =============================================================================================

void Text::control(std::string_view code, std::span<const Value> ops) {
    // An empty code is dropped here because the switch below reads code[0].
    if (code.empty()) return;
    auto num = [&](size_t k) { return operand_int(ops, k); };
    auto str = [&](size_t k) -> std::string_view {
        if (k >= ops.size() || ops[k].type != kTypeString) return {};
        return engine_.script.heap.text(ops[k].payload);
    };
    // Each known letter takes its numbers from fixed operand positions and packs them into a
    // record, and missing operands come out as 0 or as an empty string. The record then runs
    // through execute_record like one read back from the backlog.
    switch (code[0]) {
    case 'c': execute_record(record::make('c', {num(0), num(1)})); break;
    case 'f': {
        // In vertical layout the face gets an "@" in front. With no fifth operand the record's
        // face is just "@", which set_font treats as keeping the current face.
        std::string face = settings().vertical ? "@" : "";
        face += str(4);
        execute_record(record::make('f', {num(0), num(1), num(2), num(3)}, face));
        break;
    }
    case 'g': execute_record(record::make('g', {num(0), num(1), num(2), num(3), num(4), num(5)})); break;
    case 'l': execute_record(record::make('l', {num(0), num(1)})); break;
    case 'o': execute_record(record::make('o', {num(0), num(1)})); break;
    case 's': execute_record(record::make('s', {num(0)})); break;
    case 't': execute_record(record::make('t', {num(0)})); break;
    case 'x': execute_record(record::make('x', {}, str(0))); break;
    // Any other code is run unchanged as its own record, operands ignored.
    default: execute_record(code); break; // n, p, r, w, z, P, N, v...: the code is the record
    }
}

// =============================================================================================
// [SECTION] Records
// =============================================================================================

void Text::execute_record(std::string_view r, bool log) {
    // An empty record is ignored, since r[0] is read below.
    if (r.empty()) return;
    // The r record is logged even though it ends a stretch that is not: a replay that ran the o
    // record must also come back from it.
    if (log && !replaying_ && (!console_.log_suspended || r[0] == 'r')) backlog_.add_record(r);
    TextStyle& st = console_.style;
    // Line breaks reach the page and window text only outside an o..r stretch and outside replay,
    // so text drawn at an offset adds no breaks.
    auto page_logs_newline = [this] {
        if (console_.log_suspended || replaying_) return;
        page_text_.append("\r\n");
        window_text_.append("\r\n");
    };
    switch (r[0]) {
    case 'N':
        new_line();
        page_logs_newline();
        break;
    case 'n':
        new_line();
        // The page text is cleared before the break is appended, so after n it holds only "\r\n"
        // (or nothing while logging is suspended).
        if (!replaying_) page_text_.clear();
        page_logs_newline();
        break;
    case 'P':
    case 'p':
        // Both p and P undo the z and s records (reserved0 back to 0, reserved1 back to -1) before
        // the page event is raised.
        st.reserved0 = 0;
        st.reserved1 = -1;
        raise(r[0] == 'P' ? MessageEvent::PageEnd : MessageEvent::Page);
        break;
    case 'c':
        st.color = record::field(r, 0);
        st.decoration = record::field(r, 1);
        break;
    case 'f': set_font(r); break;
    // Fields equal to -99 are skipped and the rest are packed together, so fields 5, -99, 7 reach
    // the event as the two values 5 and 7 and lose their positions.
    case 'g': {
        std::vector<Value> values;
        for (int k = 0; k < 6; ++k)
            if (int32_t v = record::field(r, k); v != -99) values.push_back(Value::of_int(v));
        raise(MessageEvent::Record, std::move(values));
        break;
    }
    case 'l':
        st.pen_x = record::field(r, 0);
        st.pen_y = record::field(r, 1);
        break;
    // The saved copy holds one level only: a second o before an r overwrites it with the already
    // offset style, and r then returns to that style.
    case 'o':
        console_.saved = st;
        console_.log_suspended = true;
        st.pen_x += record::field(r, 0);
        st.pen_y += record::field(r, 1);
        break;
    // An r with nothing saved leaves the style as it is but still ends the suspension.
    case 'r':
        if (console_.saved) st = *console_.saved;
        console_.saved.reset();
        console_.log_suspended = false;
        break;
    case 's': st.reserved1 = record::field(r, 0); break;
    case 't': {
        int32_t ms = record::field(r, 0);
        ScriptThread* thread = engine_.script.current;
        // A t record sleeps only outside replay, while no z record is in force, for a positive
        // time, with a current thread and when not skipping. A sum that wraps to 0 is stored as 1,
        // so the deadline is never 0.
        if (replaying_ || st.reserved0 != 0 || ms <= 0 || !thread || skipping()) break;
        uint32_t until = engine_.script.clock.now() + static_cast<uint32_t>(ms);
        thread->sleep_until = until == 0 ? 1 : until;
        // An already requested yield is left as it is.
        if (engine_.script.yield == kYieldNone) engine_.script.yield = kYieldNextPass;
        break;
    }
    case 'v': {
        if (replaying_ || r.size() < 2) break;
        // A digit right after v is the loop value and anything else gives 0. The name starts at
        // the third character either way, so "v2abc" plays "abc" with loop 2.
        int32_t loop = r[1] >= '0' && r[1] <= '9' ? r[1] - '0' : 0;
        engine_.sound.play_voice(r.substr(2), loop, VoiceKind::Female);
        break;
    }
    case 'w':
        // The forget hook is optional and is skipped during replay, as is clearing the accumulated
        // texts below.
        if (passages.forget && !replaying_) passages.forget();
        st.reserved0 = 0;
        st.reserved1 = -1;
        st.indent = 0;
        pen_to_origin();
        raise(MessageEvent::Clear);
        if (!replaying_) {
            page_text_.clear();
            window_text_.clear();
        }
        break;
    // The record after its kind letter becomes a heap string and the event's only value.
    case 'x': raise(MessageEvent::Command, {engine_.script.heap.string_value(r.substr(1))}); break;
    case 'z': st.reserved0 = 1; break;
    default: break; // any other kind does nothing
    }
}

void Text::set_font(std::string_view r) {
    TextStyle& st = console_.style;
    // Every field of -1 keeps the current value. Height 24 with width -1 sets the width to 12,
    // while height -1 and width -1 keep both.
    int32_t height = record::field(r, 0), width = record::field(r, 1);
    int32_t pitch = record::field(r, 2), narrow = record::field(r, 3);
    std::string_view face = record::text_after(r, 4);
    if (height != -1) st.height = height;
    // A width of -1 follows a new height (half of it); with the height kept, the width is kept.
    if (width != -1) st.width = width;
    else if (height != -1) st.width = height / 2;
    if (pitch != -1) st.pitch = pitch;
    if (narrow != -1) st.narrow = narrow;
    // The leading "@" counts as a marker, not as part of the name.
    std::string_view at_sign = face.substr(0, !face.empty() && face[0] == '@' ? 1 : 0);
    if (face.size() > at_sign.size()) { // "" and "@" keep the face
        // The face field holds 31 bytes; a longer name is cut before a character that would not fit.
        size_t keep = 0;
        while (keep < face.size() && keep + sjis::char_length(face, keep) <= 31) keep += sjis::char_length(face, keep);
        // keep always ends on a character boundary: 30 bytes followed by a two-byte character keep
        // 30 bytes.
        st.face.assign(face.substr(0, keep));
    }
    // Thickening is worked out again from the face in force after every f record, even when the
    // face was kept.
    st.thicken = text::find_text(st.face, text::kMincho) != std::string::npos ? 1 : 0;
}

// =============================================================================================
// [SECTION] Console state
// =============================================================================================

void Text::console_on() {
    console_.shown = true;
    // The event carries the message page and 1 for shown; console_off sends 0.
    raise(MessageEvent::WindowOn, {Value::of_int(static_cast<int32_t>(message_page())), Value::of_int(1)});
}

void Text::console_off() {
    console_.shown = false;
    raise(MessageEvent::WindowOff, {Value::of_int(static_cast<int32_t>(message_page())), Value::of_int(0)});
}

void Text::set_area(PageId page, int32_t x, int32_t y, int32_t width, int32_t height) {
    TextStyle& st = console_.style;
    st.page = page;
    st.area_left = console_.remembered_left = x;
    // The area is written to the style and to the remembered copy together, so the two agree after
    // this call.
    st.area_top = console_.remembered_top = y;
    st.area_width = console_.remembered_width = width;
    st.area_height = console_.remembered_height = height;
    // Vertical writing starts at the right edge: a pen at the left would overflow at once.
    pen_to_origin();
}

// =============================================================================================
// [SECTION] Backlog replay
// =============================================================================================

namespace {
struct PageSpan {
    size_t begin, end; // entries [begin, end)
};
// A record entry is a backslash followed by the kind letter, the form add_record stores.
bool is_record(std::string_view e, char kind) { return e.size() >= 2 && e[0] == '\\' && e[1] == kind; }

// Pages of text: a p or P record ends the page it is in, a w record starts one; stretches
// without text are no pages.
std::vector<PageSpan> pages_of(const std::vector<std::string_view>& entries) {
    std::vector<PageSpan> pages;
    size_t begin = 0;
    bool has_text = false;
    // For entries [\w, text, \p, \c, text] the pages are [0,3) and [3,5): the w opens a page at
    // itself, and the p closes its page after itself.
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string_view e = entries[i];
        if (is_record(e, 'w')) {
            if (has_text) pages.push_back({begin, i});
            begin = i;
            has_text = false;
            continue;
        }
        // An empty entry counts as text and so makes its stretch a page.
        if (e.empty() || e[0] != '\\') has_text = true;
        if (is_record(e, 'p') || is_record(e, 'P')) {
            if (has_text) pages.push_back({begin, i + 1});
            begin = i + 1;
            has_text = false;
        }
    }
    if (has_text) pages.push_back({begin, entries.size()});
    return pages;
}
} // namespace

// The entries and pages are rebuilt from the block on every call.
int Text::backlog_pages() const { return static_cast<int>(pages_of(backlog_.entries()).size()); }

bool Text::replay_backlog_page(int pages_back, PageId page) {
    std::vector<std::string_view> entries = backlog_.entries();
    std::vector<PageSpan> pages = pages_of(entries);
    // pages_back 0 is the newest page. Anything out of range returns false with no state touched.
    if (pages_back < 0 || static_cast<size_t>(pages_back) >= pages.size()) return false;
    const PageSpan& span = pages[pages.size() - 1 - static_cast<size_t>(pages_back)];

    // The whole console state is kept and put back afterwards. The replay itself starts from a
    // default style inside the current area, on `page` when it is a page and otherwise on the
    // message page.
    ConsoleState kept = console_;
    replaying_ = true;
    TextStyle fresh;
    fresh.page = engine_.graphics.pages.is_page(page) ? page : message_page();
    fresh.area_left = kept.style.area_left;
    fresh.area_top = kept.style.area_top;
    fresh.area_width = kept.style.area_width;
    fresh.area_height = kept.style.area_height;
    console_.style = fresh;
    console_.saved.reset();
    console_.log_suspended = false;
    replay_entries(entries, span.begin, span.end);
    console_ = kept;
    replaying_ = false;
    return true;
}

// Runs the records of every entry before `draw_from` (colours and fonts in force), then draws the
// entries [draw_from, draw_to) as the message steps drew them, all at once.
void Text::replay_entries(const std::vector<std::string_view>& entries, size_t draw_from, size_t draw_to) {
    // Every record before the page runs again without logging, so the colour and font in force
    // where the page began apply. Text entries there are skipped.
    for (size_t i = 0; i < draw_from; ++i)
        if (!entries[i].empty() && entries[i][0] == '\\') execute_record(entries[i].substr(1), false);
    TextStyle& st = console_.style;
    // Drawing starts at the area's origin with no indent, whatever the carried-over records left.
    st.indent = 0;
    pen_to_origin();
    const LayoutSettings& s = settings();
    MessageRenderer& r = *renderer;
    PageId page = message_page();
    for (size_t i = draw_from; i < draw_to; ++i) {
        std::string_view e = entries[i];
        if (!e.empty() && e[0] == '\\') {
            execute_record(e.substr(1), false);
            continue;
        }
        std::string text(e);
        int flags = 0;
        std::string name = prepare_message(text, flags, s.name_popup);
        // The name that prepare_message returns goes back in front of the text, so the speaker
        // shows in the history.
        if (!name.empty()) text = name + text; // the history shows who speaks
        while (!text.empty()) {
            // For an area top of 0, an area height of 480 and a font height of 24, a pen_y of 456
            // still fits and 457 does not.
            bool fits = s.vertical ? st.pen_x >= st.area_left + st.height : st.pen_y + st.height <= st.area_top + st.area_height;
            // Returning stops the whole replay, so later entries of the page are not drawn.
            if (!fits) return; // the rest of the page lies outside the area
            TakenLine taken = take_line(st, text, s, flags, false, [&](std::string_view c) { return r.break_width(st, c); });
            if (!taken.line.empty()) {
                // '|' is drawn as a space and the wide-space mark as a wide space.
                text::replace_chars(taken.line, "|", " ");
                text::replace_chars(taken.line, text::kWideSpaceMark, text::kWideSpace);
                TextRect drawn = r.draw_line(st, page, taken.line);
                // A finished line moves the pen past what was drawn, so the next entry goes on
                // along the same line.
                if (taken.finished) {
                    if (s.vertical) st.pen_y += drawn.height;
                    else st.pen_x += drawn.width;
                    break;
                }
            }
            // An unfinished or empty line goes to a new line, and the rest of the text is laid out
            // from there.
            new_line();
        }
    }
}

} // namespace tavrin
