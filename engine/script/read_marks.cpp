#include "script/read_marks.h"

#include <algorithm>

namespace tavrin {

ReadMarkRecord* readmark_attach(ReadMarkList& list, const std::string& stored_name, uint32_t count) {
    if (count == 0) {
        list.erase(stored_name);
        return nullptr;
    }
    ReadMarkRecord& marks = list[stored_name];
    if (marks.count != count || marks.bits.empty()) {
        marks.count = count;
        // Line numbers are 16-bit: no line mark can reach past bit 65535, whatever count a
        // (damaged) file claims.
        uint64_t bits = std::min<uint64_t>(count, kMaxLineMarks);
        marks.bits.assign(static_cast<size_t>((bits + 7) / 8), 0);
    }
    return &marks;
}

} // namespace tavrin
