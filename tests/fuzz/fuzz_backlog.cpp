// Fuzz target of the backlog block as save files bring it back: the input fills the 40000-byte
// block (the rest stays zero); its entries are walked, every record's fields are read, and every
// text entry is laid out by the line breaker in a narrow area, in both writing directions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/backlog.h"
#include "text/control_record.h"
#include "text/take_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrin;
    Backlog backlog;
    auto block = backlog.bytes();
    std::memcpy(block.data() + (Backlog::kSize - std::min(size, Backlog::kSize)), data, std::min(size, Backlog::kSize));
    LayoutSettings settings = LayoutSettings::defaults();
    for (std::string_view entry : backlog.entries()) {
        if (!entry.empty() && entry[0] == '\\') {
            for (int k = 0; k < 6; ++k) (void)record::field(entry.substr(1), k);
            (void)record::text_after(entry.substr(1), 4);
            continue;
        }
        for (bool vertical : {false, true}) {
            settings.vertical = vertical;
            settings.kinsoku_type = static_cast<int>(entry.size() % 4);
            TextStyle style;
            style.area_width = style.area_height = 100;
            std::string text(entry);
            for (size_t lines = 0; !text.empty() && lines <= entry.size(); ++lines) {
                take_line(style, text, settings, kParenIndents, false,
                          [](std::string_view c) { return c.size() == 2 ? 20 : 10; });
                (vertical ? style.pen_y : style.pen_x) = style.indent;
            }
            if (!text.empty()) __builtin_trap(); // the line breaker must always make progress
        }
    }
    return 0;
}
