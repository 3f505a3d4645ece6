// The validated fast form of an object's code: each instruction decoded once into a fixed record
// that the interpreter's fast loop runs without decoding or checking it again.
//
// What validation proves, once per object (translate):
// - the instruction starts: one sweep from offset 0 decodes every instruction with the lengths
//   the general step uses; each start gets a record, and the record describes only the bytes at
//   that start, so entering a start by any path (call, return, jump, a slow step) finds the same
//   meaning. A position that is not a start (a jump into the middle of an instruction) has no
//   record and runs in the hot loop and the general step.
// - operands: opcode kind, scope, value type, modifier and unary bits, local slot numbers,
//   constants and operators are decoded into the record.
// - jump targets: a jump is translated only when its target lies inside the code on an
//   instruction start, and the record holds the target's record index. Computed jumps (0850)
//   and jumps to anywhere else are left to the general step, which checks them as it runs.
// - common runs that the compiler emits are joined into one record: "local op constant,
//   branch" (a loop's test), "local op= local op constant", "local op= element indexed by a
//   local", "constant into a local", "argument from a local, call", "load or operator, return",
//   "constant into a local, then the test it jumps back to" (a for loop's step and condition),
//   "argument check, line mark" (a function's start), and any run ending in a plain jump. Each
//   record counts the general steps it stands for, so the instruction budget is spent exactly as
//   step by step. A joined record whose later part cannot run (a guard of the call, the return or
//   the test fails) completes its first part, gives back the other units and goes on at the
//   record of the next part.
//
// What the fast form still checks as it runs, being facts of the moment and not of the code:
// value types on the stack and in local slots, that a local slot lies inside the frame, stack
// room, frame depth, and that a call's cached callee lies in this object. When one of these
// guards fails, or for any record that is not fast, the one instruction runs through the
// general step, the reference for every instruction's meaning. The fast form never yields,
// reports, calls the system or touches another object: all of that is the general step's.
//
// Within one run of the fast loop, the last array that an element record checked is kept (its
// elements and length) until a value is released or a general step runs: fast records neither
// make, resize nor free arrays otherwise.
//
// The code stays the object's own: positions outside the interpreter are code offsets (frames,
// reports, read marks, saves), and the slot hints and callee caches that instructions write back
// into the code are read from the code every time, never copied into records. A write into the
// code by an instruction that is not a start of the sweep (malformed code) could change the bytes
// of a record, so it spoils the fast form of that object for good (it runs in the hot loop).
// A refresh of the object in place gives it new code and a new address range; the fast form
// built for the old one is dropped.
#pragma once
#include <cstdint>
#include <cstddef>
#include <vector>

namespace tavrin {

struct ScriptObject;

enum class FastKind : uint8_t {
    Slow,              // the general step runs it
    PushInt,           // int constant, or a constant run (constant, int operator [, branch])
    PushAssignLocal,   // int constant assigned (int operator) into a local int slot
    PushAssignTest,    // ... then a loop's test: int local compared with a constant, branch
    LoadLocal,         // a number from a local slot of its own type [then a constant run]
    LoadOpConst,       // int local, modifier, int operator with a constant [, branch]
    LoadCompareBranch, // ... the same as a comparison and a branch, without a unary operator
    LoadOpConstAssign, // int local op constant, then assigned (int operator) into a local int slot
    LoadIndexAssign,   // int local as the index of a local int array's element, assigned into a local
    IntOperator,       // int operator or comparison on two ints
    Jump,
    CondJump,          // on an int
    Call,              // of a function in this object, found already
    LoadOpConstCall,   // int local op constant as the last argument, then the call
    Return,            // to a caller in this object, without a return hook
    LoadReturn,        // a number from a local slot, returned
    OperatorReturn,    // int operator, then the return of its result
    ArgCheck,          // that passes
    ArgCheckLine,      // ... then the line mark after it
    Locals,            // int and float locals only
    Pop,
    AssignLocal,       // int operator into a local int slot, from an int
    LoadElement,       // int element of a local one-dimensional int array
    AssignElement,     // int into an element of a local one-dimensional int array
    LineMark,
};
inline constexpr size_t kFastKindCount = static_cast<size_t>(FastKind::LineMark) + 1;

inline constexpr uint32_t kNoFastOp = 0xFFFFFFFFu;
// The unary operator bits of a load's flags (FastOp::flags).
inline constexpr uint8_t kLoadUnaryBits = 0x18;

// One cache line each: the loop finds a record by shifting its index.
struct alignas(64) FastOp {
    FastKind kind = FastKind::Slow;
    uint8_t units = 1;  // general steps the record stands for (the instruction budget)
    uint8_t op = 0;     // int operator (low byte of its opcode), or assignment offset
    uint8_t op2 = 0;    // the fused assignment's offset
    uint8_t jcc = 0;    // the constant run ends in a branch: 1 jump if true, 2 jump if false
    uint8_t flags = 0;  // a load's modifier and unary bits (var flags & 0x1F)
    uint8_t type = 0;   // a load's value type
    uint8_t keep = 0;   // an assignment keeps its value on the stack; a call discards its result
    uint8_t run = 0;    // a constant is followed by an int operator it is applied to at once
    int8_t delta = 0;   // a load's modifier: the step added to the slot (0 none)
    uint8_t post = 0;   // ... and whether the load pushes the value from before the step
    uint8_t mask = 0;   // a comparison ending in a branch: bit 0/1/2 jump when left </==/> right
    int32_t slot = 0;   // local slot (relative to the frame base)
    int32_t slot2 = 0;  // the fused assignment's slot
    int32_t k = 0;      // int constant; argument or type count; the array slot of LoadIndexAssign
    int32_t k2 = 0;     // the constant of a joined test; the line of a joined line mark
    uint32_t hash = 0;  // name hash of the var operand; an argument check's first four types
    uint32_t hash2 = 0; // the fused assignment's name hash
    uint32_t at = 0;    // code offset of the instruction
    uint32_t next = 0;  // record index to go on with after the record's instructions
    uint32_t target = 0; // record index of a jump target
    uint32_t after = 0;  // a constant's run: record index after the operator (and its branch)
    uint32_t memo_address = 0; // call: the cached callee last seen, and its record index
    uint32_t memo_index = kNoFastOp;
};

static_assert(sizeof(FastOp) == 64);

struct FastCode {
    uint32_t base = 0;       // the object placement this was built for
    uint32_t size = 0;
    const uint8_t* code = nullptr;
    std::vector<FastOp> ops; // one per instruction start, then one for the position past the sweep
    std::vector<uint32_t> index; // code offset -> record index, kNoFastOp between starts
    bool spoiled = false;    // a write landed in the code outside the sweep's instructions

    uint32_t at(uint32_t offset) const { return offset < index.size() ? index[offset] : kNoFastOp; }
    bool built_for(const ScriptObject& object) const;
    size_t memory_bytes() const { return ops.capacity() * sizeof(FastOp) + index.capacity() * sizeof(uint32_t); }
};

// Validates and translates an object's code.
FastCode translate(const ScriptObject& object);

} // namespace tavrin
