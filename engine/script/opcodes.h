// The instruction set: a 16-bit opcode (little-endian) followed directly by its operands.
// This one list generates the interpreter's opcode names, the disassembler's names and the
// operand formats; the compiler emits from it too.
//
// Operand formats (little-endian):
//   none
//   int     i32                         float  f32
//   text    u16 length L, L bytes (Shift-JIS, the terminating NUL included in L)
//   var     u16 flags, u32 name hash, i16 slot                                    (8 bytes)
//   call    u32 function hash, u32 cached callee address (0 in the file), u16 argc (10 bytes)
//   sys     u32 system-call hash, u16 argc                                         (6 bytes)
//   rel     i32 offset from the first byte after the operand
//   types   u16 count n, n type bytes
//   table   u16 count n, n i32 offsets, each from the first byte after its own entry
//   line    u16 line number
//
// var flags: bits 0-2 modifier (0 none, 1 pre++, 2 pre--, 3 post++, 4 post--); bits 3-4 unary
// operator on the loaded value (0 none, 1 negate, 2 logical not, 3 bitwise not); bits 5-7 scope;
// bits 8-10 value type (element instructions: the element type); bits 11-15 index count.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tavrin {

enum class OperandFormat : uint8_t { None, Int, Float, Text, Var, Call, Sys, Rel, Types, Table, Line };

// X(opcode, Name, "mnemonic", format)
#define TAVRIN_OPCODES(X)                                    \
    X(0x0100, MulInt, "mul.i", None)                         \
    X(0x0101, MulFloat, "mul.f", None)                       \
    X(0x0108, DivInt, "div.i", None)                         \
    X(0x0109, DivFloat, "div.f", None)                       \
    X(0x0110, ModInt, "mod.i", None)                         \
    X(0x0118, AddInt, "add.i", None)                         \
    X(0x0119, AddFloat, "add.f", None)                       \
    X(0x011A, Concat, "concat", None)                        \
    X(0x0120, SubInt, "sub.i", None)                         \
    X(0x0121, SubFloat, "sub.f", None)                       \
    X(0x0128, ShrInt, "shr", None)                           \
    X(0x0130, ShlInt, "shl", None)                           \
    X(0x0138, LeInt, "le.i", None)                           \
    X(0x0139, LeFloat, "le.f", None)                         \
    X(0x013A, LeString, "le.s", None)                        \
    X(0x0140, LtInt, "lt.i", None)                           \
    X(0x0141, LtFloat, "lt.f", None)                         \
    X(0x0142, LtString, "lt.s", None)                        \
    X(0x0148, GeInt, "ge.i", None)                           \
    X(0x0149, GeFloat, "ge.f", None)                         \
    X(0x014A, GeString, "ge.s", None)                        \
    X(0x0150, GtInt, "gt.i", None)                           \
    X(0x0151, GtFloat, "gt.f", None)                         \
    X(0x0152, GtString, "gt.s", None)                        \
    X(0x0158, EqInt, "eq.i", None)                           \
    X(0x0159, EqFloat, "eq.f", None)                         \
    X(0x015A, EqString, "eq.s", None)                        \
    X(0x015B, EqIntArray, "eq.ia", None)                     \
    X(0x015C, EqFloatArray, "eq.fa", None)                   \
    X(0x015D, EqStringArray, "eq.sa", None)                  \
    X(0x0160, NeInt, "ne.i", None)                           \
    X(0x0161, NeFloat, "ne.f", None)                         \
    X(0x0162, NeString, "ne.s", None)                        \
    X(0x0163, NeIntArray, "ne.ia", None)                     \
    X(0x0164, NeFloatArray, "ne.fa", None)                   \
    X(0x0165, NeStringArray, "ne.sa", None)                  \
    X(0x0168, XorInt, "xor", None)                           \
    X(0x0170, LogicalAnd, "land", None)                      \
    X(0x0178, LogicalOr, "lor", None)                        \
    X(0x0180, AndInt, "and", None)                           \
    X(0x0188, OrInt, "or", None)                             \
    X(0x0190, LogicalNot, "lnot", None)                      \
    X(0x0191, Nop191, "nop.191", None)                       \
    X(0x0198, BitNot, "not", None)                           \
    X(0x01A0, NegInt, "neg.i", None)                         \
    X(0x01A1, NegFloat, "neg.f", None)                       \
    X(0x01A8, PlusInt, "plus.i", None)                       \
    X(0x01A9, PlusFloat, "plus.f", None)                     \
    X(0x0800, PushInt, "push.i", Int)                        \
    X(0x0801, PushString, "push.s", Text)                    \
    X(0x0802, Load, "load", Var)                             \
    X(0x0803, PushFloat, "push.f", Float)                    \
    X(0x080F, Call, "call", Call)                            \
    X(0x0810, CallDiscard, "call.d", Call)                   \
    X(0x0829, Locals, "locals", Types)                       \
    X(0x082B, Return, "ret", None)                           \
    X(0x082C, Jump, "jmp", Rel)                              \
    X(0x082D, JumpIfTrue, "jt", Rel)                         \
    X(0x082E, JumpIfFalse, "jf", Rel)                        \
    X(0x082F, Pop, "pop", None)                              \
    X(0x0830, CaseSubject, "case.subject", Rel)              \
    X(0x0831, CaseEqual, "case.eq", Rel)                     \
    X(0x0832, CaseSubjectLess, "case.sublt", Rel)            \
    X(0x0833, CaseTopLess, "case.toplt", Rel)                \
    X(0x0834, SysCall, "sys", Sys)                           \
    X(0x0835, SysCallDiscard, "sys.d", Sys)                  \
    X(0x0836, ArgCheck, "args", Types)                       \
    X(0x0837, LoadElement, "load.el", Var)                   \
    X(0x0838, CaseTopLessEqual, "case.tople", Rel)           \
    X(0x0839, CaseTopGreaterEqual, "case.topge", Rel)        \
    X(0x083A, LineMark, "line", Line)                        \
    X(0x083B, ArmInterruptA, "int.a", Rel)                   \
    X(0x083C, ArmInterruptC, "int.c", Rel)                   \
    X(0x083D, ArmInterruptB, "int.b", Rel)                   \
    X(0x083E, FloatToInt, "ftoi", None)                      \
    X(0x083F, IntToFloat, "itof", None)                      \
    X(0x0840, MessageText, "msg.text", Text)                 \
    X(0x0841, MessageStep, "msg.step", None)                 \
    X(0x0842, ControlCode, "msg.ctrl", Text)                 \
    X(0x0843, ArmInterruptAll, "int.all", Rel)               \
    X(0x0844, DisarmInterrupts, "int.off", None)             \
    X(0x0845, ArmBlockEnd, "block.arm", Rel)                 \
    X(0x0846, SkipToBlockEnd, "block.skip", None)            \
    X(0x0847, ArmReturnHook, "finally", Rel)                 \
    X(0x0850, JumpTable, "jtab", Table)

// The four assignment groups share one layout of low offsets:
// X(offset, Name, "operator", value type)
#define TAVRIN_ASSIGN_OPS(X)                  \
    X(0x00, SetInt, "=i", kTypeInt)           \
    X(0x01, SetFloat, "=f", kTypeFloat)       \
    X(0x02, SetString, "=s", kTypeString)     \
    X(0x03, SetIntArray, "=ia", kTypeIntArray) /* variable groups only */ \
    X(0x04, SetFloatArray, "=fa", kTypeFloatArray) /* variable groups only */ \
    X(0x05, SetStringArray, "=sa", kTypeStringArray) /* variable groups only */ \
    X(0x08, MulInt, "*=i", kTypeInt)          \
    X(0x09, MulFloat, "*=f", kTypeFloat)      \
    X(0x10, DivInt, "/=i", kTypeInt)          \
    X(0x11, DivFloat, "/=f", kTypeFloat)      \
    X(0x18, ModInt, "%=i", kTypeInt)          \
    X(0x20, AddInt, "+=i", kTypeInt)          \
    X(0x21, AddFloat, "+=f", kTypeFloat)      \
    X(0x22, AddString, "+=s", kTypeString)    \
    X(0x28, SubInt, "-=i", kTypeInt)          \
    X(0x29, SubFloat, "-=f", kTypeFloat)      \
    X(0x30, ShlInt, "<<=", kTypeInt)          \
    X(0x38, ShrInt, ">>=", kTypeInt)          \
    X(0x40, AndInt, "&=", kTypeInt)           \
    X(0x48, XorInt, "^=", kTypeInt)           \
    X(0x50, OrInt, "|=", kTypeInt)

enum class Op : uint16_t {
#define TAVRIN_OP_ENUM(code, name, mnemonic, format) name = code,
    TAVRIN_OPCODES(TAVRIN_OP_ENUM)
#undef TAVRIN_OP_ENUM
};

enum class AssignOp : uint8_t {
#define TAVRIN_ASSIGN_ENUM(offset, name, op, type) name = offset,
    TAVRIN_ASSIGN_OPS(TAVRIN_ASSIGN_ENUM)
#undef TAVRIN_ASSIGN_ENUM
};

// First opcode of each assignment group.
inline constexpr uint16_t kAssignVarKeep = 0x01B0;
inline constexpr uint16_t kAssignVarPop = 0x0210;
inline constexpr uint16_t kAssignElementKeep = 0x0270;
inline constexpr uint16_t kAssignElementPop = 0x02D0;
inline constexpr uint16_t kAssignGroupSpan = 0x51;

// --- var operand flags -------------------------------------------------------------------------
inline constexpr int var_modifier(uint16_t flags) { return flags & 7; }
inline constexpr int var_unary(uint16_t flags) { return (flags >> 3) & 3; }
inline constexpr int var_scope(uint16_t flags) { return (flags >> 5) & 7; }
inline constexpr int var_type(uint16_t flags) { return (flags >> 8) & 7; }
inline constexpr int var_index_count(uint16_t flags) { return (flags >> 11) & 31; }
inline constexpr uint16_t make_var_flags(int scope, int type, int index_count = 0, int modifier = 0, int unary = 0) {
    return static_cast<uint16_t>(modifier | unary << 3 | scope << 5 | type << 8 | index_count << 11);
}

// --- Describing instructions (disassembler, compiler, tests) -------------------------------------
struct OpInfo {
    std::string_view mnemonic;        // empty: not an instruction
    std::string_view assign_operator; // assignment groups: "=i", "+=s", ...; empty otherwise
    OperandFormat format = OperandFormat::None;
};

// The description of any 16-bit code. Assignment groups are "set.keep", "set", "setel.keep" and
// "setel" with their operator.
OpInfo op_info(uint16_t opcode);
// Operator name of an assignment low offset ("=i", "+=s", ...), empty when the offset is unused;
// `element` excludes the array assignments.
std::string_view assign_operator(uint8_t offset, bool element);
// Size in bytes of the fixed operand formats; -1 for the variable-length ones (text, types, table).
constexpr int fixed_operand_size(OperandFormat f) {
    switch (f) {
    case OperandFormat::None: return 0;
    case OperandFormat::Int:
    case OperandFormat::Float:
    case OperandFormat::Rel: return 4;
    case OperandFormat::Var: return 8;
    case OperandFormat::Call: return 10;
    case OperandFormat::Sys: return 6;
    case OperandFormat::Line: return 2;
    default: return -1;
    }
}

} // namespace tavrin
