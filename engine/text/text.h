// The text subsystem's message window (the "console" of the script interface): the message buffer
// that text instructions fill, the layout that draws it one line per message step, the console
// state and its control records, the backlog and the page logs, and the events the game's scripts
// hook. It is the script engine's MessageSink (instructions 0840-0842).
//
// Index
// - text.cpp              the message buffer and message_step
// - console_records.cpp   control records, console state, replay of the backlog
// - console_syscalls.cpp  the console_* system calls
// - take_line.cpp         the line breaker
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_engine.h"
#include "text/backlog.h"
#include "text/layout_settings.h"
#include "text/message_events.h"
#include "text/message_renderer.h"
#include "text/page_log.h"
#include "text/take_line.h"
#include "text/text_style.h"

namespace tavrin {

struct Engine;

// The first step of a message: splits off a speaker name (the text before a "「" that is not at
// the start, when `name_popup`) and returns it, and applies the bracket markers to `text`,
// setting MessageFlags in `flags`.
std::string prepare_message(std::string& text, int& flags, bool name_popup);

// What the message window keeps between records.
struct ConsoleState {
    TextStyle style;              // the message style; reserved0 = no-wait flag, reserved1 = speed
    bool shown = false;
    std::optional<TextStyle> saved; // the style and pen saved by an o record
    bool log_suspended = false;   // between o and r: nothing goes to the backlog or the page logs
    // The colour and area last given by console_color and console_set, for rebuilding the window.
    int32_t remembered_color = 0xFFFFFF, remembered_decoration = -1;
    int32_t remembered_left = 0, remembered_top = 0, remembered_width = 640, remembered_height = 480;
};

// Read-mark and voice bookkeeping of spoken passages, filled in by the persistence layer. Each
// hook may stay empty.
struct SpokenPassageHooks {
    std::function<void()> open;   // a line of a spoken passage is about to be drawn
    std::function<void()> close;  // the line that ends a spoken passage was drawn
    std::function<void()> forget; // the window was cleared: forget the open records
};

class Text : public MessageSink {
public:
    explicit Text(Engine& engine);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // The renderer the layout draws through: the engine's glyph renderer unless a test puts its
    // own here. Never null.
    MessageRenderer* renderer = nullptr;
    // Headless runs print each message's text here (UTF-8, one line per message); null: nothing.
    std::FILE* print_to = nullptr;
    SpokenPassageHooks passages;

    // --- MessageSink: instructions 0840-0842 -------------------------------------------------
    void append_text(std::string_view sjis) override;
    bool step() override;
    void control(std::string_view code, std::span<const Value> operands) override;
    void slice_ended() override;

    // --- Records and the console -------------------------------------------------------------
    // Executes a control record; `log`: it goes to the backlog (unless logging is suspended).
    void execute_record(std::string_view record, bool log = true);
    ConsoleState& console() { return console_; }
    TextStyle& style() { return console_.style; }
    // The page the message style draws on (the screen page when its own is gone).
    PageId message_page() const;
    void console_on();
    void console_off();
    // console_set: page (already checked), area, and the pen at the area's origin.
    void set_area(PageId page, int32_t x, int32_t y, int32_t width, int32_t height);
    // The pen at the start of the area: its top left, or its top right in vertical writing.
    void pen_to_origin();

    // --- Backlog and page logs ----------------------------------------------------------------
    Backlog& backlog() { return backlog_; }
    // The backlog block and the shown flag as save files keep them.
    std::span<uint8_t, Backlog::kSize> backlog_bytes() { return backlog_.bytes(); }
    bool shown() const { return console_.shown; }
    void set_shown(bool on) { console_.shown = on; }
    const PageLog& page_text_log() const { return page_text_; }     // cleared by n and w
    const PageLog& window_text_log() const { return window_text_; } // cleared by w only
    // Pages of text in the backlog (a page ends at a p or P record; a w record starts one).
    int backlog_pages() const;
    // Draws the page `pages_back` pages before the newest (0: the newest) on `page`, with the
    // colours, fonts and positions that were in force; the console's own state is kept.
    // False when there is no such page or no renderer.
    bool replay_backlog_page(int pages_back, PageId page);

    // --- Settings and state ---------------------------------------------------------------------
    const LayoutSettings& settings();
    void set_settings(const LayoutSettings& settings);
    // After "$init@GLOBAL": the console as the initialisation left it (page, area, font, colour)
    // is what every game reset comes back to.
    void keep_start_state() { start_console_ = console_; }
    // The engine's game reset: the console returns to its start state with the pen at the
    // area's start; pending text, queued events, the backlog and the page logs start afresh.
    void reset();
    // The message being laid out (what is left of it).
    const std::string& pending() const { return pending_; }
    int message_flags() const { return flags_; }

private:
    void release_message();
    void first_step_of_message();
    void new_line();
    void raise(MessageEvent event, std::vector<Value> args = {});
    bool drawing_free_skip() const;
    bool skipping() const;
    void set_font(std::string_view record);
    void replay_entries(const std::vector<std::string_view>& entries, size_t draw_from, size_t draw_to);

    Engine& engine_;
    std::unique_ptr<MessageRenderer> glyph_renderer_;
    ConsoleState console_;
    ConsoleState start_console_;
    std::optional<LayoutSettings> settings_;
    Backlog backlog_;
    PageLog page_text_, window_text_;

    // The message buffer: grows as text arrives (no fixed size).
    std::string pending_;
    bool active_ = false;        // a message is in the buffer
    bool logged_ = false;        // in the backlog and printed
    bool prepared_ = false;      // name split off and bracket markers done
    int flags_ = 0;              // MessageFlags of this message
    bool replaying_ = false;

    struct QueuedEvent {
        uint32_t hash;
        std::vector<Value> args; // each holds one reference
    };
    std::vector<QueuedEvent> queued_;
};

} // namespace tavrin
