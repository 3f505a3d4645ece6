#include "script/fast_code.h"

#include "script/object_store.h"
#include "script/opcodes.h"
#include "script/value.h"

namespace tavrin {

namespace {

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool in_group(uint16_t op, uint16_t first) { return op >= first && op < first + kAssignGroupSpan; }
bool is_assignment(uint16_t op) {
    return in_group(op, kAssignVarKeep) || in_group(op, kAssignVarPop) || in_group(op, kAssignElementKeep) ||
           in_group(op, kAssignElementPop);
}

// The length the general step gives the instruction at `p`, or 0 when its operand runs past the
// code (the step then moves to the end, where the next fetch reports it).
uint32_t instruction_length(const uint8_t* code, uint32_t p, uint32_t size) {
    uint16_t op = rd16(code + p);
    if (is_assignment(op)) return 2 + 8; // every code of the groups reads its var operand first
    OperandFormat format = op_info(op).format;
    if (op_info(op).mnemonic.empty()) return 2; // undefined: reported, then the next word
    uint64_t length;
    switch (format) {
    case OperandFormat::Text:
    case OperandFormat::Types: length = 4 + uint64_t{rd16(code + p + 2)}; break;
    case OperandFormat::Table: length = 4 + 4 * uint64_t{rd16(code + p + 2)}; break;
    default: length = 2 + static_cast<uint64_t>(fixed_operand_size(format)); break;
    }
    if (format == OperandFormat::Text || format == OperandFormat::Types || format == OperandFormat::Table) {
        // The count itself may lie in the padding; the step checks the whole operand.
        if (p + length > size) return 0;
    }
    return static_cast<uint32_t>(length);
}

// The int operators a constant is applied to at once (the general step's constant runs).
bool is_run_operator(uint16_t op) {
    switch (static_cast<Op>(op)) {
    case Op::AddInt: case Op::SubInt: case Op::MulInt: case Op::DivInt: case Op::ModInt: case Op::AndInt:
    case Op::OrInt: case Op::XorInt: case Op::ShlInt: case Op::ShrInt: case Op::LtInt: case Op::LeInt:
    case Op::GtInt: case Op::GeInt: case Op::EqInt: case Op::NeInt: return true;
    default: return false;
    }
}
bool is_comparison(uint16_t op) {
    switch (static_cast<Op>(op)) {
    case Op::LtInt: case Op::LeInt: case Op::GtInt: case Op::GeInt: case Op::EqInt: case Op::NeInt: return true;
    default: return false;
    }
}
bool is_int_operator(uint16_t op) {
    return is_run_operator(op) || op == static_cast<uint16_t>(Op::LogicalAnd) || op == static_cast<uint16_t>(Op::LogicalOr);
}

int32_t assign_type(uint8_t offset) {
    switch (offset) {
#define TAVRIN_ASSIGN_TYPE(off, name, op, type) \
    case off: return type;
        TAVRIN_ASSIGN_OPS(TAVRIN_ASSIGN_TYPE)
#undef TAVRIN_ASSIGN_TYPE
    default: return -1;
    }
}
// "op= into a local int slot from an int" without a reference or a special case: every int
// assignment but %= (whose division by 0 keeps the variable).
bool is_plain_int_assignment(uint8_t offset) {
    return assign_type(offset) == kTypeInt && offset != static_cast<uint8_t>(AssignOp::ModInt);
}

class Translator {
public:
    explicit Translator(const ScriptObject& object) : code_(object.code.data()), size_(object.code_size) {
        fc_.base = object.base;
        fc_.size = object.code_size;
        fc_.code = code_;
    }

    FastCode run() {
        sweep();
        // Last to first: a record may depend on how the instruction after it was decoded.
        for (uint32_t i = static_cast<uint32_t>(fc_.ops.size()) - 1; i-- > 0;) decode(i);
        for (uint32_t i = 0; i + 1 < fc_.ops.size(); ++i) fuse_return(i);
        for (uint32_t i = 0; i + 1 < fc_.ops.size(); ++i) fuse(i);
        for (uint32_t i = 0; i + 1 < fc_.ops.size(); ++i) thread_jump(fc_.ops[i]);
        for (uint32_t i = 0; i + 1 < fc_.ops.size(); ++i) fuse_loop_test(fc_.ops[i]);
        for (uint32_t i = 0; i + 1 < fc_.ops.size(); ++i) fuse_line_after_check(i);
        fc_.ops.shrink_to_fit();
        return std::move(fc_);
    }

private:
    void sweep() {
        fc_.index.assign(static_cast<size_t>(size_) + 1, kNoFastOp);
        uint32_t p = 0;
        while (p + 2 <= size_) {
            uint32_t length = instruction_length(code_, p, size_);
            add(p);
            if (length == 0) return; // the operand runs off: the general step reports it there
            p += length;
            if (p > size_) return;
        }
        add(p); // the position past the last instruction (or a cut-off opcode): the step reports it
    }
    void add(uint32_t p) {
        fc_.index[p] = static_cast<uint32_t>(fc_.ops.size());
        FastOp o;
        o.at = p;
        o.next = static_cast<uint32_t>(fc_.ops.size()) + 1;
        fc_.ops.push_back(o);
    }

    uint16_t opcode(uint32_t i) const { return rd16(code_ + fc_.ops[i].at); }
    // The instruction's operand lies inside the code (fixed operands may end in the padding).
    bool complete(uint32_t i, uint32_t operand) const { return fc_.ops[i].at + 2 + operand <= size_; }
    // Record index of a relative jump target, kNoFastOp when it is no instruction start.
    uint32_t target_index(uint32_t from, int32_t rel) const {
        int64_t target = static_cast<int64_t>(from) + rel;
        if (target < 0 || target >= static_cast<int64_t>(size_)) return kNoFastOp;
        return fc_.index[static_cast<size_t>(target)];
    }
    bool is_last(uint32_t i) const { return i + 1 >= fc_.ops.size(); }

    void decode(uint32_t i) {
        FastOp& o = fc_.ops[i];
        const uint8_t* p = code_ + o.at;
        uint16_t op = rd16(p);
        if (is_int_operator(op)) {
            o.kind = FastKind::IntOperator;
            o.op = static_cast<uint8_t>(op & 0xFF);
            return;
        }
        if (is_assignment(op)) {
            if (!complete(i, 8)) return;
            uint16_t flags = rd16(p + 2);
            bool element = in_group(op, kAssignElementKeep) || in_group(op, kAssignElementPop);
            uint16_t first = in_group(op, kAssignVarKeep) ? kAssignVarKeep
                             : in_group(op, kAssignVarPop) ? kAssignVarPop
                             : in_group(op, kAssignElementKeep) ? kAssignElementKeep
                                                                : kAssignElementPop;
            uint8_t offset = static_cast<uint8_t>(op - first);
            if (var_scope(flags) != kScopeLocal) return;
            o.op = offset;
            o.keep = first == kAssignVarKeep || first == kAssignElementKeep;
            o.hash = rd32(p + 4);
            o.slot = static_cast<int16_t>(rd16(p + 8));
            if (!element && is_plain_int_assignment(offset)) o.kind = FastKind::AssignLocal;
            if (element && var_type(flags) == kTypeInt && var_index_count(flags) == 1 && assign_type(offset) == kTypeInt)
                o.kind = FastKind::AssignElement;
            return;
        }
        switch (static_cast<Op>(op)) {
        case Op::PushInt: decode_push(i); return;
        case Op::Load: {
            if (!complete(i, 8)) return;
            uint16_t flags = rd16(p + 2);
            if (var_scope(flags) != kScopeLocal || var_type(flags) > kTypeFloat) return;
            // The general step applies a constant that follows at once: the constant's record
            // must be fast too, or the load is left to the step with it.
            if (!is_last(i) && opcode(i + 1) == static_cast<uint16_t>(Op::PushInt) &&
                fc_.ops[i + 1].kind != FastKind::PushInt && fc_.ops[i + 1].kind != FastKind::PushAssignLocal)
                return;
            o.kind = FastKind::LoadLocal;
            o.type = static_cast<uint8_t>(var_type(flags));
            o.flags = static_cast<uint8_t>(flags & 0x1F);
            set_modifier(o, flags);
            o.hash = rd32(p + 4);
            o.slot = static_cast<int16_t>(rd16(p + 8));
            return;
        }
        case Op::LoadElement: {
            if (!complete(i, 8)) return;
            uint16_t flags = rd16(p + 2);
            if (var_scope(flags) != kScopeLocal || var_type(flags) != kTypeInt || var_index_count(flags) != 1) return;
            o.kind = FastKind::LoadElement;
            o.flags = static_cast<uint8_t>(flags & 0x1F);
            set_modifier(o, flags);
            o.hash = rd32(p + 4);
            o.slot = static_cast<int16_t>(rd16(p + 8));
            return;
        }
        case Op::Jump:
        case Op::JumpIfTrue:
        case Op::JumpIfFalse: {
            if (!complete(i, 4)) return;
            uint32_t target = target_index(o.at + 6, static_cast<int32_t>(rd32(p + 2)));
            if (target == kNoFastOp) return; // the step checks and reports it
            o.kind = op == static_cast<uint16_t>(Op::Jump) ? FastKind::Jump : FastKind::CondJump;
            o.jcc = op == static_cast<uint16_t>(Op::JumpIfTrue) ? 1 : 2;
            o.target = target;
            return;
        }
        case Op::Call:
        case Op::CallDiscard:
            if (!complete(i, 10)) return;
            o.kind = FastKind::Call;
            o.keep = op == static_cast<uint16_t>(Op::CallDiscard);
            o.hash = rd32(p + 2);
            o.k = rd16(p + 10);
            return;
        case Op::Return: o.kind = FastKind::Return; return;
        case Op::ArgCheck:
            o.kind = FastKind::ArgCheck; // the sweep saw the whole type list
            o.k = rd16(p + 2);
            for (int k = 0; k < o.k && k < 4; ++k) o.hash |= static_cast<uint32_t>(p[4 + k]) << (8 * k);
            return;
        case Op::Locals: {
            uint16_t n = rd16(p + 2);
            for (uint16_t k = 0; k < n; ++k)
                if (p[4 + k] > kTypeFloat) return; // strings and arrays: new heap objects, the step's
            o.kind = FastKind::Locals;
            o.k = n;
            return;
        }
        case Op::Pop: o.kind = FastKind::Pop; return;
        case Op::LineMark:
            if (!complete(i, 2)) return;
            o.kind = FastKind::LineMark;
            o.k = rd16(p + 2);
            o.slot = o.k / 8; // the byte and the bit of the read-mark bitmap
            o.mask = static_cast<uint8_t>(1u << (o.k % 8));
            return;
        default: return;
        }
    }

    // The step a load's modifier adds (pre and post increments and decrements).
    static void set_modifier(FastOp& o, uint16_t flags) {
        int mod = var_modifier(flags);
        o.delta = static_cast<int8_t>(mod == 0 ? 0 : (mod == 1 || mod == 3) ? 1 : -1);
        o.post = mod > 2;
    }

    // Which of left <, ==, > right make a comparison true.
    static uint8_t true_mask(uint8_t low) {
        switch (low) {
        case 0x38: return 0b011; // <=
        case 0x40: return 0b001; // <
        case 0x48: return 0b110; // >=
        case 0x50: return 0b100; // >
        case 0x58: return 0b010; // ==
        default: return 0b101;   // !=
        }
    }

    // An int constant: what the general step's constant run would join to it.
    void decode_push(uint32_t i) {
        FastOp& o = fc_.ops[i];
        if (!complete(i, 4)) return;
        o.k = static_cast<int32_t>(rd32(code_ + o.at + 2));
        uint32_t at = o.at + 6; // the run reads the operator here when it lies inside the code
        if (at + 2 <= size_ && is_run_operator(rd16(code_ + at))) {
            o.run = 1;
            o.op = static_cast<uint8_t>(rd16(code_ + at) & 0xFF);
            o.after = i + 2;
            at += 2;
            uint16_t jump = at + 6 <= size_ ? rd16(code_ + at) : 0;
            if (is_comparison(rd16(code_ + at - 2)) &&
                (jump == static_cast<uint16_t>(Op::JumpIfFalse) || jump == static_cast<uint16_t>(Op::JumpIfTrue))) {
                int64_t target = static_cast<int64_t>(at) + 6 + static_cast<int32_t>(rd32(code_ + at + 2));
                if (target >= 0 && target < static_cast<int64_t>(size_)) {
                    uint32_t index = fc_.index[static_cast<size_t>(target)];
                    if (index == kNoFastOp) return; // the run would jump between starts: the step's
                    o.jcc = jump == static_cast<uint16_t>(Op::JumpIfTrue) ? 1 : 2;
                    o.mask = o.jcc == 1 ? true_mask(o.op) : static_cast<uint8_t>(~true_mask(o.op) & 0b111);
                    o.target = index;
                    o.after = i + 3;
                }
            }
            o.kind = FastKind::PushInt;
            return;
        }
        o.kind = FastKind::PushInt;
        // "constant, int assignment into a local int slot" (i += 1): both at once.
        if (is_last(i)) return;
        const FastOp& assign = fc_.ops[i + 1];
        uint16_t next = opcode(i + 1);
        if (assign.kind == FastKind::AssignLocal && !assign.keep && in_group(next, kAssignVarPop)) {
            o.kind = FastKind::PushAssignLocal;
            o.op2 = assign.op;
            o.slot2 = assign.slot;
            o.hash2 = assign.hash;
            o.next = i + 2;
            o.units = 2;
        }
    }

    // Joins a load or an operator with the return after it.
    void fuse_return(uint32_t i) {
        FastOp& o = fc_.ops[i];
        if (is_last(i) || fc_.ops[i + 1].kind != FastKind::Return) return;
        if (o.kind == FastKind::LoadLocal) o.kind = FastKind::LoadReturn;
        else if (o.kind == FastKind::IntOperator) o.kind = FastKind::OperatorReturn;
        else return;
        o.units = 2;
    }

    // Joins a local int load with the constant run after it, and that with an assignment; or
    // with an element load it indexes and an assignment of that element ("_s += _a#[_i]").
    void fuse(uint32_t i) {
        FastOp& o = fc_.ops[i];
        if (o.kind != FastKind::LoadLocal || o.type != kTypeInt || is_last(i)) return;
        if (i + 3 < fc_.ops.size() && fc_.ops[i + 1].kind == FastKind::LoadElement && fc_.ops[i + 1].flags == 0 &&
            fc_.ops[i + 2].kind == FastKind::AssignLocal && !fc_.ops[i + 2].keep) {
            const FastOp& element = fc_.ops[i + 1];
            const FastOp& assign = fc_.ops[i + 2];
            o.kind = FastKind::LoadIndexAssign;
            o.k = element.slot;
            o.op2 = assign.op;
            o.slot2 = assign.slot;
            o.hash2 = assign.hash;
            o.next = i + 3;
            o.units = 3;
            return;
        }
        const FastOp& push = fc_.ops[i + 1];
        if ((push.kind != FastKind::PushInt && push.kind != FastKind::PushAssignLocal) || !push.run) return;
        // An int local pushes an int, so the constant run always takes place: one general step.
        o.kind = FastKind::LoadOpConst;
        o.k = push.k;
        o.op = push.op;
        o.jcc = push.jcc;
        o.mask = push.mask;
        o.target = push.target;
        o.next = push.after;
        if (o.jcc != 0 && !(o.flags & kLoadUnaryBits)) o.kind = FastKind::LoadCompareBranch;
        if (o.jcc != 0 || push.after + 1 >= fc_.ops.size()) return;
        if (fc_.ops[push.after].kind == FastKind::Call) {
            o.kind = FastKind::LoadOpConstCall;
            o.after = push.after; // the call's record
            o.units = 2;
            return;
        }
        const FastOp& assign = fc_.ops[push.after];
        if (assign.kind == FastKind::AssignLocal && !assign.keep) {
            o.kind = FastKind::LoadOpConstAssign;
            o.op2 = assign.op;
            o.slot2 = assign.slot;
            o.hash2 = assign.hash;
            o.next = push.after + 1;
            o.units = 2;
        }
    }

    // A record that ends by going on with a plain jump goes on at the jump's target instead.
    void thread_jump(FastOp& o) {
        switch (o.kind) {
        case FastKind::PushAssignLocal:
        case FastKind::LoadOpConstAssign:
        case FastKind::LoadIndexAssign:
        case FastKind::IntOperator:
        case FastKind::Pop:
        case FastKind::AssignLocal:
        case FastKind::AssignElement:
        case FastKind::LineMark:
            break;
        default: return;
        }
        if (o.next >= fc_.ops.size()) return;
        const FastOp& jump = fc_.ops[o.next];
        if (jump.kind != FastKind::Jump || o.units == 255) return;
        o.next = jump.target;
        ++o.units;
    }

    // "i += 1" that goes on at a test "i < N, branch" (the step and the condition of a for
    // loop, the jump back threaded already) runs as one record. The test's own record stays for
    // other ways in and for when its guard fails.
    void fuse_loop_test(FastOp& o) {
        if (o.kind != FastKind::PushAssignLocal || o.next >= fc_.ops.size()) return;
        const FastOp& test = fc_.ops[o.next];
        if (test.kind != FastKind::LoadCompareBranch || test.flags != 0 ||
            o.units + test.units > 255)
            return;
        o.kind = FastKind::PushAssignTest;
        o.slot = test.slot;
        o.k2 = test.k;
        o.mask = test.mask;
        o.target = test.target;
        o.after = test.next;
        o.units = static_cast<uint8_t>(o.units + test.units);
    }

    // A function's argument check and the line mark of its first line run as one record.
    void fuse_line_after_check(uint32_t i) {
        FastOp& o = fc_.ops[i];
        const FastOp& line = fc_.ops[i + 1];
        if (o.kind != FastKind::ArgCheck || line.kind != FastKind::LineMark || line.units == 255) return;
        o.kind = FastKind::ArgCheckLine;
        o.k2 = line.k;
        o.slot = line.slot;
        o.mask = line.mask;
        o.next = line.next;
        o.units = static_cast<uint8_t>(1 + line.units);
    }

    const uint8_t* code_;
    uint32_t size_;
    FastCode fc_;
};

} // namespace

bool FastCode::built_for(const ScriptObject& object) const {
    return base == object.base && size == object.code_size && code == object.code.data();
}

FastCode translate(const ScriptObject& object) { return Translator(object).run(); }

} // namespace tavrin
