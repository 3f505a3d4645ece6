#include "text/text.h"

#include <cstdarg>

#include "engine.h"
#include "platform/text_encoding.h"
#include "text/glyph/glyph_message_renderer.h"
#include "text/sjis_text.h"
#include "tavrin_messages.h"

namespace tavrin {

Text::Text(Engine& engine)
    : engine_(engine), glyph_renderer_(std::make_unique<GlyphMessageRenderer>(engine.glyphs)) {
    renderer = glyph_renderer_.get();
}

namespace {
// In vertical writing the face carries the "@" that makes it a vertical face.
void make_face_vertical(TextStyle& style) {
    if (style.face.empty() || style.face[0] != '@') style.face = ("@" + style.face).substr(0, 31);
}
} // namespace

const LayoutSettings& Text::settings() {
    if (!settings_) set_settings(LayoutSettings::from(engine_.environment));
    return *settings_;
}

void Text::set_settings(const LayoutSettings& settings) {
    settings_ = settings;
    if (settings.vertical) {
        make_face_vertical(console_.style);
        make_face_vertical(start_console_.style);
    }
}

void Text::reset() {
    for (QueuedEvent& e : queued_)
        for (Value& v : e.args) engine_.script.heap.release(v);
    queued_.clear();
    console_ = start_console_;
    console_.saved.reset();
    console_.log_suspended = false;
    console_.style.indent = 0;
    console_.style.reserved0 = 0;
    console_.style.reserved1 = -1;
    pending_.clear();
    active_ = logged_ = prepared_ = false;
    flags_ = 0;
    backlog_.clear();
    page_text_.clear();
    window_text_.clear();
    pen_to_origin();
}

bool Text::skipping() const { return engine_.input.skipping(); }
bool Text::drawing_free_skip() const { return engine_.input.modes().drawing_free; }

PageId Text::message_page() const {
    PageId page = console_.style.page;
    if (page != kNoPage && engine_.graphics.pages.is_page(page)) return page;
    return engine_.sprites.screen();
}

// =============================================================================================
// [SECTION] Events
// =============================================================================================
// A hook runs in its owner thread as a call pushed on top of what the thread is doing. While a
// slice runs, the interpreter holds the current thread's position, so hooks are queued, the slice
// ends after the instruction, and the calls are pushed when the slice is over: the hook then runs
// before the thread's next instruction (or before a message step runs again).

void Text::raise(MessageEvent event, std::vector<Value> args) {
    ScriptEngine& vm = engine_.script;
    uint32_t hash = message_event_hash(event);
    bool hooked = !replaying_;
    if (hooked) {
        hooked = false;
        for (const EventHook& h : vm.event_hooks)
            if (h.event == hash) hooked = true;
    }
    if (!hooked) {
        for (Value& v : args) vm.heap.release(v);
        return;
    }
    if (vm.current) {
        queued_.push_back({hash, std::move(args)});
        if (vm.yield == kYieldNone) vm.yield = kYieldNextPass;
        return;
    }
    vm.run_event(hash, args);
    for (Value& v : args) vm.heap.release(v);
}

void Text::slice_ended() {
    if (queued_.empty()) return;
    std::vector<QueuedEvent> events;
    events.swap(queued_);
    ScriptEngine& vm = engine_.script;
    for (QueuedEvent& e : events) {
        vm.run_event(e.hash, e.args);
        for (Value& v : e.args) vm.heap.release(v);
    }
}

// =============================================================================================
// [SECTION] The message buffer
// =============================================================================================

void Text::append_text(std::string_view sjis) {
    // The buffer grows with the text: a long passage is never cut or refused.
    pending_ += sjis;
    active_ = true;
}

void Text::release_message() {
    pending_.clear();
    active_ = logged_ = prepared_ = false;
    flags_ = 0;
}

void Text::first_step_of_message() {
    if (!console_.log_suspended) backlog_.add_text(pending_);
    if (print_to) {
        std::string line = cp932_to_utf8_lossy(pending_);
        std::fprintf(print_to, "%s\n", line.c_str());
        std::fflush(print_to);
    }
    logged_ = true;
}

// Bracket markers: the first occurrence of each pair loses its doubled bracket and marks the
// message (spoken passage opens or closes; parentheses and double brackets indent).
namespace {
struct Marker {
    std::string_view pair;
    size_t drop_at; // byte offset of the bracket that goes
    int flags;
};
constexpr Marker kMarkers[] = {
    {"\x81\x75\x81\x69", 0, kPassageOpens | kParenIndents},  // 「（
    {"\x81\x75\x81\x77", 0, kPassageOpens | kParenIndents},  // 「『
    {"\x81\x6A\x81\x76", 2, kPassageCloses | kParenIndents}, // ）」
    {"\x81\x78\x81\x76", 2, kPassageCloses | kParenIndents}, // 』」
    {"\x81\x75\x81\x75", 0, kPassageOpens},                   // 「「
    {"\x81\x76\x81\x76", 0, kPassageCloses},                  // 」」
};
} // namespace

std::string prepare_message(std::string& text, int& flags, bool name_popup) {
    std::string name;
    size_t quote = name_popup ? text::find_text(text, text::kOpenQuote) : std::string::npos;
    if (quote != std::string::npos && quote > 0) {
        name = text.substr(0, quote);
        text.erase(0, quote);
    }
    for (const Marker& m : kMarkers) {
        size_t at = text::find_text(text, m.pair);
        if (at == std::string::npos) continue;
        text.erase(at + m.drop_at, 2);
        flags |= m.flags;
    }
    return name;
}

bool Text::step() {
    if (!active_ || pending_.empty()) {
        release_message();
        return true;
    }
    if (!logged_) first_step_of_message();
    if (!console_.shown) {
        console_on();
        return false;
    }
    const LayoutSettings& s = settings();
    if (!prepared_) {
        // Once per message, before its first line (later lines never lose a "name").
        prepared_ = true;
        std::string name = prepare_message(pending_, flags_, s.name_popup);
        if (!name.empty()) {
            raise(MessageEvent::Name, {engine_.script.heap.string_value(name)});
            return false;
        }
    }

    TextStyle& st = console_.style;
    bool fits = s.vertical ? st.pen_x >= st.area_left + st.height : st.pen_y + st.height <= st.area_top + st.area_height;
    if (!fits) {
        bool at_origin = s.vertical ? st.pen_x == st.area_left + st.area_width && st.pen_y == st.area_top
                                    : st.pen_x == st.area_left && st.pen_y == st.area_top;
        if (!drawing_free_skip()) {
            if (s.hamideout == 1) engine_.diag.script_error(msg::kMessageOverflow, pending_.c_str());
            else engine_.diag.script_log(msg::kMessageOverflow, pending_.c_str());
        }
        if (at_origin) {
            // Not even one line fits in the area: starting over would come back here for ever.
            release_message();
            return true;
        }
        st.indent = 0;
        pen_to_origin();
        raise(MessageEvent::Clear);
        return false;
    }

    MessageRenderer& r = *renderer;
    TakenLine taken = take_line(st, pending_, s, flags_, drawing_free_skip(),
                                [&](std::string_view c) { return r.break_width(st, c); });
    if (taken.line.empty()) {
        if (taken.finished) {
            release_message();
            return true;
        }
        new_line();
        raise(MessageEvent::EmptyLine);
        return false;
    }
    std::string& line = taken.line;
    text::replace_chars(line, "|", " ");
    text::replace_chars(line, text::kWideSpaceMark, text::kWideSpace);
    if (!console_.log_suspended) {
        page_text_.append(line);
        window_text_.append(line);
    }
    bool opens = text::find_text(line, text::kOpenQuote) != std::string::npos || (flags_ & kPassageOpens);
    bool closes = text::find_text(line, text::kCloseQuote) != std::string::npos || (flags_ & kPassageCloses);
    if (opens && passages.open) passages.open();
    PageId page = message_page();
    TextRect drawn = r.draw_line(st, page, line);
    if (closes && passages.close) passages.close();
    bool finished = taken.finished;
    if (!finished) {
        new_line();
    } else {
        if (s.vertical) st.pen_y += drawn.height;
        else st.pen_x += drawn.width;
        release_message();
    }
    raise(MessageEvent::Line, {Value::of_int(st.reserved0), Value::of_int(drawn.height), Value::of_int(drawn.width),
                               Value::of_int(drawn.y), Value::of_int(drawn.x), Value::of_int(static_cast<int32_t>(page))});
    return finished;
}

void Text::new_line() {
    TextStyle& st = console_.style;
    if (settings().vertical) {
        st.pen_x -= st.pitch;
        st.pen_y = st.area_top + st.indent;
    } else {
        st.pen_x = st.area_left + st.indent;
        st.pen_y += st.pitch;
    }
}

void Text::pen_to_origin() {
    TextStyle& st = console_.style;
    st.pen_x = settings().vertical ? st.area_left + st.area_width : st.area_left;
    st.pen_y = st.area_top;
}

} // namespace tavrin
