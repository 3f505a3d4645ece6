// The environment keys the message layout follows, read once per run.
#pragma once
#include <cstdint>
#include <string>

namespace tavrin {

class Environment;

struct LayoutSettings {
    bool vertical = false;      // TATEGAKI: lines run downwards, successive lines right to left
    bool space_indent = true;   // SPACEINDENT: hanging indent after opening brackets
    int32_t indent_offset = 0;  // INDENTOFFSET: pixels added to the hanging indent
    int32_t kinsoku_type = 0;   // KINSOKU_TYPE: which line-breaking variant
    std::string line_head;      // GYOUTOUKINSOKU: characters that must not begin a line
    std::string line_end;       // GYOUMATUKINSOKU: characters that must not end a line
    bool name_popup = true;     // NAMEPOPUP: split a speaker name off before "「"
    int32_t hamideout = 1;      // HAMIDEOUT: 1 overflow goes to the error report, 0 to the log

    // The defaults, with the built-in kinsoku lists.
    static LayoutSettings defaults();
    static LayoutSettings from(const Environment& environment);
};

} // namespace tavrin
