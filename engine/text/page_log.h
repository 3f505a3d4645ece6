// A log of the text on the current window page: 2048 bytes with its terminator, so at most 2047
// bytes of text; what does not fit is left out (never half a character).
#pragma once
#include <string>
#include <string_view>

#include "common/sjis.h"

namespace tavrin {

class PageLog {
public:
    static constexpr size_t kCapacity = 2047;

    void append(std::string_view sjis) {
        size_t pos = 0;
        while (pos < sjis.size()) {
            size_t len = sjis::char_length(sjis, pos);
            if (text_.size() + len > kCapacity) break;
            text_.append(sjis.substr(pos, len));
            pos += len;
        }
    }
    void clear() { text_.clear(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace tavrin
