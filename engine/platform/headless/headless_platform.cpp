#include "platform/headless/headless_platform.h"

#include <chrono>

#include "platform/text_encoding.h"

namespace tavrin {

BoxAnswer HeadlessPlatform::message_box(std::string_view, std::string_view text, BoxButtons buttons, BoxIcon) {
    std::string utf8 = cp932_to_utf8_lossy(text);
    std::fprintf(box_stream_, "box: %s\n", utf8.c_str());
    std::fflush(box_stream_);
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;

    bool retry = answer_retry_;
    if (retry) {
        if (text == last_retried_text_) {
            ++same_text_retries_;
        } else {
            last_retried_text_ = text;
            same_text_retries_ = 1;
        }
        if (same_text_retries_ > kMaxRetriesOfSameText) {
            retry = false;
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
    return v == 0 ? 1 : v;
}

} // namespace tavrin
