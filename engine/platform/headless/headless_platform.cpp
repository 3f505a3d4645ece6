/*
 * Answers the platform calls without a display. Message boxes are written out and answered from
 * the configured choice, the clock comes from steady_clock, and scripted events are released
 * against the engine clock. message_box remembers the last text it answered Retry and how many
 * times in a row, so a box that keeps returning is finally declined. poll_event and next_event_in
 * share the cursor next_scripted_ and the start clock that set_scripted_input sets.
 */
#include "platform/headless/headless_platform.h"

#include <chrono>

#include "platform/text_encoding.h"

namespace tavrin {

BoxAnswer HeadlessPlatform::message_box(std::string_view, std::string_view text, BoxButtons buttons, BoxIcon) {
    // Lossy, so a text with invalid bytes is still logged.
    std::string utf8 = cp932_to_utf8_lossy(text);
    std::fprintf(box_stream_, "box: %s\n", utf8.c_str());
    std::fflush(box_stream_);
    // OK-only boxes return before the retry count, so they neither use nor reset it.
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;

    bool retry = answer_retry_;
    if (retry) {
        // Yes/No and Retry/Cancel boxes share this count; for example, the same text answered
        // Retry 10 times makes the 11th call count 11, which is answered Cancel or No.
        if (text == last_retried_text_) {
            ++same_text_retries_;
        } else {
            last_retried_text_ = text;
            same_text_retries_ = 1;
        }
        if (same_text_retries_ > kMaxRetriesOfSameText) {
            retry = false;
            // Resetting lets a 12th call with that text start again at 1 and be answered Retry.
            same_text_retries_ = 0;
            last_retried_text_.clear();
        }
    }
    if (buttons == BoxButtons::YesNo) return retry ? BoxAnswer::Yes : BoxAnswer::No;
    return retry ? BoxAnswer::Retry : BoxAnswer::Cancel;
}

uint32_t HeadlessPlatform::clock_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    uint32_t v = static_cast<uint32_t>(ms);
    // 0 becomes 1 to keep the never-0 rule; the 32-bit cast wraps roughly every 49.7 days.
    return v == 0 ? 1 : v;
}

void HeadlessPlatform::set_scripted_input(std::vector<ScriptedEvent> events, uint32_t start_clock) {
    scripted_ = std::move(events);
    next_scripted_ = 0;
    scripted_start_ = start_clock;
}

bool HeadlessPlatform::poll_event(PlatformEvent& event, uint32_t engine_clock) {
    if (next_scripted_ >= scripted_.size()) return false;
    const ScriptedEvent& next = scripted_[next_scripted_];
    // Unsigned subtraction keeps the elapsed time right across a wrap of the clock.
    if (engine_clock - scripted_start_ < next.time) return false;
    ++next_scripted_;
    event = next.event;
    // Only a non-repeat press toggles; the flag is then added to every event handed out, the
    // toggling press included.
    if (event.kind == EventKind::KeyDown && event.code == vk::kCapital && !event.repeat) caps_lock_ = !caps_lock_;
    if (caps_lock_) event.modifiers |= kModCapsLock;
    return true;
}

uint32_t HeadlessPlatform::next_event_in(uint32_t engine_clock) {
    if (next_scripted_ >= scripted_.size()) return UINT32_MAX;
    uint32_t elapsed = engine_clock - scripted_start_;
    uint32_t due = scripted_[next_scripted_].time;
    // An overdue event gives 0, not a negative wait.
    return due > elapsed ? due - elapsed : 0;
}

} // namespace tavrin
