/*
 * Builds instruction descriptions from the shared opcode lists. `op_info` first matches the plain
 * opcodes. Otherwise it tries each of the four assignment groups whose range holds the code and
 * names the operator from the low offset through `assign_operator`.
 */
#include "script/opcodes.h"

#include "script/value.h"

namespace tavrin {

std::string_view assign_operator(uint8_t offset, bool element) {
    switch (offset) {
#define TAVRIN_ASSIGN_NAME(off, name, op, type)                                   \
    case off:                                                                    \
        return element && (off >= 0x03 && off <= 0x05) ? std::string_view() : op;
        TAVRIN_ASSIGN_OPS(TAVRIN_ASSIGN_NAME)
#undef TAVRIN_ASSIGN_NAME
    default: return {};
    }
}

OpInfo op_info(uint16_t opcode) {
    switch (opcode) {
#define TAVRIN_OP_INFO(code, name, mnemonic, format) \
    case code: return OpInfo{mnemonic, {}, OperandFormat::format};
        TAVRIN_OPCODES(TAVRIN_OP_INFO)
#undef TAVRIN_OP_INFO
    default: break;
    }
    struct Group {
        uint16_t base;
        bool element;
        std::string_view prefix;
    };
    static constexpr Group kGroups[] = {{kAssignVarKeep, false, "set.keep"},
                                        {kAssignVarPop, false, "set"},
                                        {kAssignElementKeep, true, "setel.keep"},
                                        {kAssignElementPop, true, "setel"}};
    for (const Group& g : kGroups) {
        // The span 0x51 covers offsets 0x00..0x50. Example: 0x0230 is 0x0210 + 0x20, giving "set"
        // with "+=i".
        if (opcode < g.base || opcode >= g.base + kAssignGroupSpan) continue;
        std::string_view op = assign_operator(static_cast<uint8_t>(opcode - g.base), g.element);
        // Unused offsets inside a group's range, such as 0x06, describe no instruction.
        if (op.empty()) return {};
        return OpInfo{g.prefix, op, OperandFormat::Var};
    }
    return {};
}

} // namespace tavrin
