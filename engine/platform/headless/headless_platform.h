// The headless backend: no window, no audio device. Message boxes are written to standard error
// as "box: " + text (UTF-8) and answered as --answer says; the clipboard is kept in memory.
#pragma once
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace tavrin {

class HeadlessPlatform : public Platform {
public:
    // answer_retry: how Retry/Cancel boxes are answered (--answer=retry|cancel); Yes/No boxes are
    // answered Yes for retry and No for cancel.
    explicit HeadlessPlatform(bool answer_retry = false, std::FILE* box_stream = stderr)
        : answer_retry_(answer_retry), box_stream_(box_stream) {}

    BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                          BoxIcon icon) override;
    void set_clipboard_text(std::string_view text) override { clipboard_ = text; }
    std::string clipboard_text() override { return clipboard_; }
    uint32_t clock_ms() override;

    // An unattended run must not loop for ever on a box that retrying cannot clear: the same text
    // answered Retry this many times in a row is answered Cancel the next time.
    static constexpr int kMaxRetriesOfSameText = 10;

private:
    bool answer_retry_;
    std::FILE* box_stream_;
    std::string clipboard_;
    std::string last_retried_text_;
    int same_text_retries_ = 0;
};

} // namespace tavrin
