/*
 * Appends little-endian instructions to a byte string and records jump fixups, which finish
 * resolves against bound labels.
 */
#include "script/code_builder.h"

#include <bit>

namespace tavrin {

void CodeBuilder::push_float(float v) {
    op(Op::PushFloat);
    // Stores the float's bit pattern, not a converted value.
    u32(std::bit_cast<uint32_t>(v));
}

void CodeBuilder::text(Op o, std::string_view sjis) {
    op(o);
    u16(static_cast<uint16_t>(sjis.size() + 1));
    code_ += sjis;
    code_ += '\0';
}

bool CodeBuilder::finish(std::string& code) const {
    code = code_;
    for (const Fixup& f : fixups_) {
        // An unbound label still holds -1, so the build fails.
        int64_t target = labels_[f.target];
        if (target < 0) return false;
        // Offsets count from the end of the operand. For example, an operand at 12 and a label at
        // 40 give 40 - 16 = 24.
        uint32_t rel = static_cast<uint32_t>(target - static_cast<int64_t>(f.from));
        for (int i = 0; i < 4; ++i) code[f.at + i] = static_cast<char>(rel >> (8 * i));
    }
    return true;
}

std::string CodeBuilder::object(uint32_t line_marks, bool scrambled) const {
    std::string code;
    // An unbound label makes the whole object empty.
    if (!finish(code)) return {};
    return write_object(entry_, line_marks, functions_, code, scrambled);
}

} // namespace tavrin
