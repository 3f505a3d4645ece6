// Story text without a window: each message step writes the pending text to a stream as one
// line of UTF-8, so a headless run shows what a player would read.
#pragma once
#include <cstdio>

#include "platform/text_encoding.h"
#include "script/script_engine.h"

namespace tavrin {

class HeadlessMessages : public MessageSink {
public:
    explicit HeadlessMessages(std::FILE* out) : out_(out) {}
    bool step() override {
        if (!buffer.empty()) {
            std::string line = cp932_to_utf8_lossy(buffer);
            std::fprintf(out_, "%s\n", line.c_str());
            std::fflush(out_);
            buffer.clear();
        }
        return true;
    }

private:
    std::FILE* out_;
};

} // namespace tavrin
