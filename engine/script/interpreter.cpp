// The interpreter: runs one script thread until it yields.
//
// Index
// [SECTION] Code access and the cursor
// [SECTION] Stack helpers
// [SECTION] Operators
// [SECTION] Variables and array elements
// [SECTION] Calls, returns and jumps
// [SECTION] The loop                 the general step: every instruction, every check
// [SECTION] The hot loop             common instructions straight from the code bytes
// [SECTION] The fast form            the validated records of script/fast_code.h
//
// The code comes from files, so nothing in it is trusted: every variable-length operand is checked
// against the end of the code, every jump target against the code's range, every local slot
// against the stack, and every pop against the bottom of the stack. A fixed-size operand cut off
// at the end reads the zero padding after the code and the next fetch reports the overrun.
//
// Three ways run the same instructions with the same results, budget and reports:
// - the general step (step()) is the reference: one instruction, decoded and checked as it runs;
// - the fast form (run_fast) runs each object's code as translated once by script/fast_code.h:
//   instruction starts, operands and jump targets validated and decoded in advance, common runs
//   joined; only run-time facts (value types, slots inside the frame, stack room) are checked.
//   Whatever a record declines, and every position that is not an instruction start of the
//   translation, goes to the general step or the hot loop;
// - the hot loop (run_hot) runs common instructions from the code bytes where the fast form is
//   off or gave up on an object (code written between instruction starts).
// ScriptEngine::fast_form and ::hot_loop switch them off for tests and the fuzz target.

#include <array>
#include <charconv>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "diag/diag.h"
#include "engine.h"
#include "script/fast_code.h"
#include "script/opcodes.h"
#include "script/read_marks.h"
#include "script/script_engine.h"
#include "script/string_compare.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

[[gnu::always_inline]] inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
[[gnu::always_inline]] inline uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void wr16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Division by 0 gives left x 10000; INT_MIN / -1 wraps instead of trapping.
inline int32_t script_div(int32_t a, int32_t b) {
    if (b == 0) return wrap_mul(a, 10000);
    if (b == -1) return wrap_sub(0, a);
    return a / b;
}
inline int32_t script_mod(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }
inline int32_t shl(int32_t a, int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << (n & 31)); }
inline int32_t shr(int32_t a, int32_t n) { return a >> (n & 31); }
// Float division by 0 divides by 0.00001 instead.
inline double float_div(double a, double b) { return a / (b == 0 ? 0.00001 : b); }

// A value as an int operand: floats truncate toward zero.
inline int32_t int_of(const Value& v) { return v.type == kTypeFloat ? truncate_to_int(v.as_float()) : v.as_int(); }

// A stack index above the dummy entry 0 and below the top, in one comparison (top is at least 1).
[[gnu::always_inline]] inline bool in_frame(int32_t index, int32_t top) {
    return static_cast<uint32_t>(index - 1) < static_cast<uint32_t>(top - 1);
}

// "int constant, int operator [, conditional jump]": the constant `r` applied to an int left
// operand at once, instead of being pushed and popped again, and a comparison followed by a
// conditional jump taking the jump at once. The effect is exactly that of running the
// instructions one by one (a jump into the middle of such a run finds them unchanged).
// `left`: the int left operand; `at`: the position after the constant (at + 2 <= size). False
// when no int operator is there. Otherwise `left` holds the result, `next` is the position
// after the run, and `popped` tells that a conditional jump took the result off the stack.
[[gnu::always_inline]] inline bool run_constant(const uint8_t* code, uint32_t at, uint32_t size, Value& left, int32_t r,
                                                uint32_t& next, bool& popped) {
    const int32_t a = left.as_int();
    int32_t result;
    bool comparison = false;
    switch (static_cast<Op>(rd16(code + at))) {
    case Op::AddInt: result = wrap_add(a, r); break;
    case Op::SubInt: result = wrap_sub(a, r); break;
    case Op::MulInt: result = wrap_mul(a, r); break;
    case Op::DivInt: result = script_div(a, r); break;
    case Op::ModInt: result = script_mod(a, r); break;
    case Op::AndInt: result = a & r; break;
    case Op::OrInt: result = a | r; break;
    case Op::XorInt: result = a ^ r; break;
    case Op::ShlInt: result = shl(a, r); break;
    case Op::ShrInt: result = shr(a, r); break;
    case Op::LtInt: result = a < r ? 1 : 0, comparison = true; break;
    case Op::LeInt: result = a <= r ? 1 : 0, comparison = true; break;
    case Op::GtInt: result = a > r ? 1 : 0, comparison = true; break;
    case Op::GeInt: result = a >= r ? -1 : 0, comparison = true; break;
    case Op::EqInt: result = a == r ? 1 : 0, comparison = true; break;
    case Op::NeInt: result = a != r ? 1 : 0, comparison = true; break;
    default: return false;
    }
    at += 2;
    left.payload = static_cast<uint32_t>(result); // above the top once a jump has taken it
    next = at;
    popped = false;
    if (comparison && at + 6 <= size) {
        uint16_t jump = rd16(code + at);
        if (jump == static_cast<uint16_t>(Op::JumpIfFalse) || jump == static_cast<uint16_t>(Op::JumpIfTrue)) {
            int64_t target = static_cast<int64_t>(at) + 6 + static_cast<int32_t>(rd32(code + at + 2));
            if (target >= 0 && target < static_cast<int64_t>(size)) {
                popped = true;
                bool taken = (result != 0) == (jump == static_cast<uint16_t>(Op::JumpIfTrue));
                next = taken ? static_cast<uint32_t>(target) : at + 6;
            }
        }
    }
    return true;
}

// The int operators and comparisons by the low byte of their opcode (01xx).
[[gnu::always_inline]] inline int32_t int_operator(uint8_t low, int32_t a, int32_t b) {
    // Addition, the commonest by far, before the table jump of the rest: a branch that is
    // predicted costs less than an indirect jump.
    if (low == 0x18) return wrap_add(a, b);
    switch (low) {
    case 0x00: return wrap_mul(a, b);
    case 0x08: return script_div(a, b);
    case 0x10: return script_mod(a, b);
    case 0x18: return wrap_add(a, b);
    case 0x20: return wrap_sub(a, b);
    case 0x28: return shr(a, b);
    case 0x30: return shl(a, b);
    case 0x38: return a <= b ? 1 : 0;
    case 0x40: return a < b ? 1 : 0;
    case 0x48: return a >= b ? -1 : 0;
    case 0x50: return a > b ? 1 : 0;
    case 0x58: return a == b ? 1 : 0;
    case 0x60: return a != b ? 1 : 0;
    case 0x68: return a ^ b;
    case 0x70: return (a != 0 && b != 0) ? 1 : 0;
    case 0x78: return (a != 0 || b != 0) ? 1 : 0;
    case 0x80: return a & b;
    default: return a | b; // 0x88
    }
}

} // namespace

class Interpreter {
public:
    Interpreter(ScriptEngine& vm, ScriptThread& t) : vm_(vm), heap_(vm.heap), t_(t) {}
    void run();

private:
    // =========================================================================================
    // [SECTION] Code access and the cursor
    // =========================================================================================
    // The cursor is the current frame's position: its object, and pc as an offset into its code.
    // Frames hold code addresses; the cursor is written back before anything that looks at frames.

    bool enter(uint32_t address) {
        const ScriptObject* o = (obj_ && obj_->contains(address)) ? obj_ : vm_.objects.object_of(address);
        if (!o) return false;
        obj_ = const_cast<ScriptObject*>(o);
        code_ = obj_->code.data();
        size_ = obj_->code_size;
        pc_ = address - obj_->base;
        return true;
    }
    void store() {
        if (obj_) t_.frame().ip = obj_->base + pc_;
    }
    uint32_t address(uint32_t offset) const { return obj_->base + offset; }
    // Loads the cursor from the current frame; on a frame that points nowhere, ends the thread.
    bool reload() {
        if (enter(t_.frame().ip)) return true;
        run_off();
        return false;
    }
    void run_off() {
        obj_ = nullptr;
        attention_ = true;
        vm_.report(msg::kCodeOverrun);
        t_.end_state = kDeleteNow;
        vm_.yield = kYieldSliceEnd;
    }

    // A relative jump target; false (reported) when it lies outside the code.
    bool target_of(uint32_t from, int32_t rel, uint32_t& out, uint16_t op) {
        int64_t target = static_cast<int64_t>(from) + rel;
        if (target < 0 || target >= static_cast<int64_t>(size_)) {
            store();
            vm_.report(msg::kBadJumpTarget, op);
            return false;
        }
        out = static_cast<uint32_t>(target);
        return true;
    }

    // =========================================================================================
    // [SECTION] Stack helpers
    // =========================================================================================

    Value* stack() { return t_.stack.data(); }
    int32_t& top() { return f_->top; }
    // The current frame, cached: every frame change goes through refresh_frame().
    void refresh_frame() { f_ = &t_.frames[t_.frame_index]; }
    // At least n entries above the dummy; reports an underflow otherwise.
    bool need(int32_t n, uint16_t op) {
        if (top() - n >= 1) return true;
        return underflow(op);
    }
    [[gnu::noinline]] bool underflow(uint16_t op) {
        store();
        vm_.report(msg::kStackUnderflow, op);
        return false;
    }
    [[gnu::always_inline]] void push(const Value& v) {
        // The room ensure_stack keeps, tested here so that the common case makes no call.
        if (static_cast<size_t>(top()) + 9 >= t_.stack.size()) vm_.ensure_stack(t_, 1);
        stack()[top()++] = v;
    }
    [[gnu::always_inline]] void pop() { heap_.release(stack()[--top()]); }
    // Replaces an entry, releasing what it held.
    void set(Value& slot, int32_t type, uint32_t payload) {
        heap_.release(slot);
        slot.type = type;
        slot.payload = payload;
    }
    void set_int(Value& slot, int32_t v) { set(slot, kTypeInt, static_cast<uint32_t>(v)); }
    void set_float(Value& slot, double v) { set(slot, kTypeFloat, std::bit_cast<uint32_t>(static_cast<float>(v))); }
    std::string_view text_of(const Value& v) const { return v.type == kTypeString ? heap_.text(v.payload) : std::string_view(); }

    // =========================================================================================
    // [SECTION] Operators
    // =========================================================================================

    template <typename F>
    void int_binary(uint16_t op, F f) {
        if (!need(2, op)) return;
        Value* s = stack();
        int32_t r = s[top() - 1].as_int();
        pop();
        Value& l = stack()[top() - 1];
        set_int(l, f(l.as_int(), r));
    }
    template <typename F>
    void float_binary(uint16_t op, F f) {
        if (!need(2, op)) return;
        double r = stack()[top() - 1].as_number();
        pop();
        Value& l = stack()[top() - 1];
        set_float(l, f(l.as_number(), r));
    }
    // Comparison of numbers: true_value is 1, or -1 for the three that store -1.
    template <typename F>
    void compare(uint16_t op, bool floats, int32_t true_value, F f) {
        if (!need(2, op)) return;
        const Value& rv = stack()[top() - 1];
        bool result;
        {
            const Value& lv = stack()[top() - 2];
            result = floats ? f(lv.as_number(), rv.as_number()) : f(static_cast<double>(lv.as_int()), static_cast<double>(rv.as_int()));
        }
        pop();
        set_int(stack()[top() - 1], result ? true_value : 0);
    }
    // String comparisons pop both operands and push the result.
    template <typename F>
    void compare_strings(uint16_t op, F f) {
        if (!need(2, op)) return;
        int c = compare_script_strings(text_of(stack()[top() - 2]), text_of(stack()[top() - 1]));
        pop();
        pop();
        push(Value::of_int(f(c) ? 1 : 0));
    }
    void array_identity(uint16_t op, bool equal) {
        if (!need(2, op)) return;
        bool same = stack()[top() - 2].payload == stack()[top() - 1].payload;
        pop();
        pop();
        push(Value::of_int(same == equal ? 1 : 0));
    }
    void concat(uint16_t op) {
        if (!need(2, op)) return;
        std::string joined(text_of(stack()[top() - 2]));
        joined += text_of(stack()[top() - 1]);
        pop();
        pop();
        push(heap_.string_value(joined));
    }
    static bool truth(const Value& v, const ScriptHeap& heap) {
        switch (v.type) {
        case kTypeFloat: return v.as_float() != 0.0f;
        case kTypeString: return !heap.text(v.payload).empty();
        default: return v.payload != 0;
        }
    }

    // An int constant (0800), run together with an int operator that follows (run_constant).
    [[gnu::always_inline]] void push_int_constant() {
        int32_t r = static_cast<int32_t>(rd32(code_ + pc_));
        pc_ += 4;
        uint32_t next;
        bool popped;
        if (pc_ + 2 > size_ || top() < 2 || stack()[top() - 1].type != kTypeInt ||
            !run_constant(code_, pc_, size_, stack()[top() - 1], r, next, popped)) {
            push(Value::of_int(r));
            return;
        }
        pc_ = next;
        if (popped) --top();
    }

    // =========================================================================================
    // [SECTION] Variables and array elements
    // =========================================================================================

    struct VarOperand {
        uint16_t flags;
        uint32_t hash;
        uint8_t* slot; // in the code: hints are written back here
    };
    VarOperand read_var() {
        VarOperand v{rd16(code_ + pc_), rd32(code_ + pc_ + 2), code_ + pc_ + 6};
        pc_ += 8;
        return v;
    }

    // The variable an operand names, created with the default of `type` when missing. Null (after
    // a report) for a local slot outside the stack or a scope that does not exist.
    Value* variable(const VarOperand& v, int32_t type, uint16_t op, bool* created = nullptr) {
        if (var_scope(v.flags) == kScopeLocal) {
            // Locals first and inline: they are most of the variables of a running script.
            int32_t index = t_.frame().base + static_cast<int16_t>(rd16(v.slot));
            if (index >= 1 && index < top()) {
                if (created) *created = false;
                return &stack()[index];
            }
        }
        return variable_by_scope(v, type, op, created);
    }
    Value* variable_by_scope(const VarOperand& v, int32_t type, uint16_t op, bool* created) {
        if (created) *created = false;
        int scope = var_scope(v.flags);
        int16_t slot = static_cast<int16_t>(rd16(v.slot));
        switch (scope) {
        case kScopePersistent:
        case kScopeGlobal: {
            VarTable& table = scope == kScopePersistent ? vm_.persistent : vm_.globals;
            int index = -1;
            Value* var = table.find_or_create(v.hash, type, scope, heap_, slot, &index, created);
            if (index != slot && index >= 0 && index <= INT16_MAX) {
                wr16(v.slot, static_cast<uint16_t>(index));
                note_code_write();
            }
            return var;
        }
        case kScopeThread: return t_.vars.find_or_create(v.hash, type, scope, heap_, -1, nullptr, created);
        case kScopeLocal: {
            int32_t index = t_.frame().base + slot;
            if (index >= 1 && index < top()) return &stack()[index];
            store();
            vm_.report(msg::kBadLocalSlot, slot);
            return nullptr;
        }
        default:
            store();
            vm_.report(msg::kUndefinedCode, op);
            return nullptr;
        }
    }

    // Applies the modifier of a load to a numeric variable and returns the value to push.
    [[gnu::always_inline]] static Value load_numeric(Value& var, uint16_t flags) {
        Value pushed = var;
        int mod = var_modifier(flags);
        if (mod != 0) {
            int delta = (mod == 1 || mod == 3) ? 1 : -1;
            Value old = var;
            if (var.type == kTypeFloat) var.payload = std::bit_cast<uint32_t>(var.as_float() + static_cast<float>(delta));
            else var.payload = static_cast<uint32_t>(wrap_add(var.as_int(), delta));
            pushed = (mod <= 2) ? var : old;
        }
        switch (var_unary(flags)) {
        case 1:
            if (pushed.type == kTypeFloat) pushed.payload ^= 0x80000000u;
            else pushed.payload = static_cast<uint32_t>(wrap_sub(0, pushed.as_int()));
            break;
        case 2:
            if (pushed.type != kTypeFloat) pushed.payload = pushed.payload == 0 ? 1 : 0;
            break;
        case 3:
            if (pushed.type != kTypeFloat) pushed.payload = ~pushed.payload;
            break;
        default: break;
        }
        pushed.scope = kScopeLocal;
        return pushed;
    }

    void load(uint16_t op) {
        VarOperand v = read_var();
        int32_t type = var_type(v.flags);
        if (var_scope(v.flags) == kScopeLocal && type <= kTypeFloat) {
            // A number in a local slot of its own type: the common load, without the general path.
            const Frame& f = *f_;
            int32_t index = f.base + static_cast<int16_t>(rd16(v.slot));
            if (index >= 1 && index < f.top && stack()[index].type == type) {
                Value& var = stack()[index];
                Value pushed = var;
                if ((v.flags & 0x1F) == 0) pushed.scope = kScopeLocal; // no modifier, no unary operator
                else pushed = load_numeric(var, v.flags);
                push(pushed);
                // "load, push constant, operator" is the commonest run of all: go on with it here.
                if (pc_ + 2 <= size_ && rd16(code_ + pc_) == static_cast<uint16_t>(Op::PushInt)) {
                    pc_ += 2;
                    push_int_constant();
                }
                return;
            }
        }
        Value* var = variable(v, type, op);
        if (!var) {
            push(heap_.default_value(is_valid_type(type) ? type : kTypeInt));
            return;
        }
        if (var->type != type && !(type == kTypeFloat && var->type == kTypeInt)) {
            store();
            vm_.report("%s", msg::kVarTypeMismatch);
            var = variable(v, type, op); // the report may have run code that moved the tables
            if (!var) {
                push(heap_.default_value(kTypeInt));
                return;
            }
        }
        if (var->type == kTypeInt || var->type == kTypeFloat) {
            Value pushed = *var;
            if ((v.flags & 0x1F) == 0) pushed.scope = kScopeLocal; // no modifier, no unary operator
            else pushed = load_numeric(*var, v.flags);
            push(pushed);
        } else {
            Value pushed = *var;
            pushed.scope = kScopeLocal;
            heap_.retain(pushed);
            push(pushed);
        }
    }

    // Pops `count` indexes (innermost on top) and returns the element position in `a`.
    size_t element_position(const ScriptArray& a, int count) {
        int32_t idx[3] = {0, 0, 0};
        for (int k = 0; k < count; ++k) idx[2 - k] = int_of(stack()[top() - 1 - k]);
        for (int k = 0; k < count; ++k) pop();
        auto wrap = [](int32_t i, int32_t size) {
            if (i >= 0 && i < size) return i; // in range: no division
            int32_t r = i % size;
            return r < 0 ? r + size : r;
        };
        int64_t i1 = wrap(idx[0], a.size[0]), i2 = wrap(idx[1], a.size[1]), i3 = wrap(idx[2], a.size[2]);
        return static_cast<size_t>((i1 * a.size[1] + i2) * a.size[2] + i3);
    }

    // Finds the array of an element instruction; pops the indexes. Null after a report.
    ScriptArray* element_array(const VarOperand& v, uint16_t op, size_t& position) {
        int count = var_index_count(v.flags);
        int32_t elem = var_type(v.flags);
        if (count < 1 || count > 3 || elem > kTypeString) {
            store();
            vm_.report(msg::kBadIndexCount, count);
            return nullptr;
        }
        if (!need(count, op)) return nullptr;
        bool created = false;
        Value* var = variable(v, elem + 3, op, &created);
        if (created) {
            store();
            vm_.report("%s", msg::kArrayUninitialized);
            var = variable(v, elem + 3, op);
        }
        if (!var || var->type != elem + 3 || !heap_.valid_array(var->payload)) {
            if (var) {
                store();
                vm_.report("%s", msg::kVarTypeMismatch);
            }
            for (int k = 0; k < count; ++k) pop();
            return nullptr;
        }
        ScriptArray& a = heap_.array(var->payload);
        if (a.size[0] == 0) {
            store();
            vm_.report("%s", msg::kArrayNotInitialized);
        }
        position = element_position(a, count);
        return position < a.elements.size() ? &heap_.array(var->payload) : nullptr;
    }

    void load_element(uint16_t op) {
        VarOperand v = read_var();
        size_t pos = 0;
        ScriptArray* a = element_array(v, op, pos);
        int32_t elem = var_type(v.flags);
        if (!a) {
            push(heap_.default_value(elem <= kTypeString ? elem : kTypeInt));
            return;
        }
        if (elem == kTypeString) {
            Value s{v.hash, kTypeString, kScopeLocal, a->elements[pos]};
            heap_.retain(s);
            push(s);
            return;
        }
        Value e{v.hash, elem, kScopeLocal, a->elements[pos]};
        Value pushed = load_numeric(e, v.flags);
        a->elements[pos] = e.payload;
        push(pushed);
    }

    // Assignment to a variable (groups 01B0 and 0210).
    void assign_variable(uint16_t op, uint8_t offset, bool keep) {
        VarOperand v = read_var();
        if (!need(1, op)) return;
        if (var_scope(v.flags) == kScopeLocal && offset != static_cast<uint8_t>(AssignOp::ModInt) &&
            assign_value_type(offset) == kTypeInt) {
            // An int operator into a local int slot from an int: the commonest assignment, done
            // here without the general path (same result: no reference changes hands).
            int32_t index = f_->base + static_cast<int16_t>(rd16(v.slot));
            Value* s = stack();
            Value& value = s[top() - 1];
            if (index >= 1 && index < top() && s[index].type == kTypeInt && value.type == kTypeInt) {
                Value& var = s[index];
                var = Value{v.hash, kTypeInt, kScopeLocal,
                            static_cast<uint32_t>(int_compound(offset, var.as_int(), value.as_int()))};
                if (keep) value = var;
                else --top();
                return;
            }
        }
        int32_t type = assign_value_type(offset);
        if (type < 0) {
            store();
            vm_.report(msg::kUndefinedCode, op);
            return;
        }
        int scope = var_scope(v.flags);
        Value* var = variable(v, type, op);
        if (!var) {
            if (!keep) pop();
            return;
        }
        Value& value = stack()[top() - 1];
        if (type == kTypeInt && !is_reference_type(var->type) && !is_reference_type(value.type)) {
            // Numbers only, so no reference changes hands: the general path below without its
            // bookkeeping. %= by 0 keeps the variable and goes the general way.
            int32_t r = int_of(value);
            if (static_cast<AssignOp>(offset) != AssignOp::ModInt || r != 0) {
                *var = Value{v.hash, kTypeInt, scope, static_cast<uint32_t>(int_compound(offset, numeric_int(*var), r))};
                if (keep) value = *var;
                else --top();
                return;
            }
        }
        Value result{v.hash, type, scope, 0};
        bool store_result = true;
        const Value current = *var;
        switch (static_cast<AssignOp>(offset)) {
        case AssignOp::SetInt: result.payload = static_cast<uint32_t>(int_of(value)); break;
        case AssignOp::SetFloat:
            result.payload = std::bit_cast<uint32_t>(static_cast<float>(value.as_number()));
            break;
        case AssignOp::SetString:
        case AssignOp::SetIntArray:
        case AssignOp::SetFloatArray:
        case AssignOp::SetStringArray:
            if (value.type == type) {
                result.payload = value.payload;
                heap_.retain(result);
            } else {
                result = heap_.default_value(type);
                result.hash = v.hash;
                result.scope = scope;
            }
            break;
        case AssignOp::AddString: {
            std::string_view add = text_of(value);
            if (current.type == kTypeString && heap_.valid_string(current.payload) &&
                heap_.string(current.payload).refs == 1) {
                // Only this variable holds the string: appending in place is the same as a new string.
                heap_.string(current.payload).text += add;
                result.payload = current.payload;
                heap_.retain(result);
            } else {
                std::string joined(text_of(current));
                joined += add;
                result.payload = heap_.new_string(joined);
                heap_.retain(result);
            }
            break;
        }
        case AssignOp::ModInt: {
            int32_t r = int_of(value);
            if (r == 0) {
                store_result = false; // the variable keeps its value, the expression gives 0
                result.payload = 0;
            } else {
                result.payload = static_cast<uint32_t>(script_mod(numeric_int(current), r));
            }
            break;
        }
        default:
            if (type == kTypeFloat) {
                double a = numeric_float(current), b = value.as_number(), r = 0;
                switch (static_cast<AssignOp>(offset)) {
                case AssignOp::MulFloat: r = a * b; break;
                case AssignOp::DivFloat: r = float_div(a, b); break;
                case AssignOp::AddFloat: r = a + b; break;
                case AssignOp::SubFloat: r = a - b; break;
                default: break;
                }
                result.payload = std::bit_cast<uint32_t>(static_cast<float>(r));
            } else {
                result.payload = static_cast<uint32_t>(int_compound(offset, numeric_int(current), int_of(value)));
            }
            break;
        }

        if (store_result) {
            // The variable owns the reference taken above; the stack entry takes one of its own.
            Value old = *var;
            *var = result;
            heap_.release(old);
            if (is_reference_type(result.type)) heap_.retain(result);
        }
        Value& top_entry = stack()[top() - 1];
        heap_.release(top_entry);
        top_entry = result;
        if (!store_result) top_entry.type = kTypeInt;
        if (!keep) pop();
    }

    // Assignment to an array element (groups 0270 and 02D0).
    void assign_element(uint16_t op, uint8_t offset, bool keep) {
        VarOperand v = read_var();
        int32_t type = assign_value_type(offset);
        int32_t elem = var_type(v.flags);
        if (type < 0 || is_array_type(type)) {
            store();
            vm_.report(msg::kUndefinedCode, op);
            return;
        }
        if (!need(var_index_count(v.flags) + 1, op)) return;
        size_t pos = 0;
        ScriptArray* a = element_array(v, op, pos);
        if (!a) {
            if (!keep) pop();
            return;
        }
        Value& value = stack()[top() - 1];
        uint32_t& slot = a->elements[pos];
        Value result{v.hash, elem, kScopeLocal, 0};
        if (elem == kTypeString) {
            uint32_t old = slot;
            if (static_cast<AssignOp>(offset) == AssignOp::AddString) {
                std::string joined(heap_.text(old));
                joined += text_of(value);
                slot = heap_.new_string(joined);
            } else {
                slot = value.type == kTypeString ? value.payload : heap_.new_string({});
            }
            heap_.retain_string(slot);
            heap_.release_string(old);
            result.payload = slot;
            heap_.retain(result);
        } else if (elem == kTypeFloat) {
            double e = std::bit_cast<float>(slot), b = value.as_number(), r = e;
            switch (static_cast<AssignOp>(offset)) {
            case AssignOp::SetInt: r = int_of(value); break;
            case AssignOp::SetFloat: r = b; break;
            case AssignOp::MulFloat: r = e * b; break;
            case AssignOp::DivFloat: r = float_div(e, b); break;
            case AssignOp::AddFloat: r = e + b; break;
            case AssignOp::SubFloat: r = e - b; break;
            default: r = int_compound(offset, static_cast<int32_t>(e), int_of(value)); break;
            }
            slot = std::bit_cast<uint32_t>(static_cast<float>(r));
            result.payload = slot;
        } else {
            int32_t e = static_cast<int32_t>(slot), r;
            switch (static_cast<AssignOp>(offset)) {
            case AssignOp::SetInt:
            case AssignOp::SetFloat: r = int_of(value); break;
            case AssignOp::ModInt: r = script_mod(e, int_of(value)); break;
            default: r = int_compound(offset, e, int_of(value)); break;
            }
            slot = static_cast<uint32_t>(r);
            result.payload = slot;
        }
        // The new element value is the value of the expression.
        Value& top_entry = stack()[top() - 1];
        heap_.release(top_entry);
        top_entry = result;
        if (!keep) pop();
    }

    static int32_t assign_value_type(uint8_t offset) {
        switch (offset) {
#define TAVRIN_ASSIGN_TYPE(off, name, op, type) \
    case off: return type;
            TAVRIN_ASSIGN_OPS(TAVRIN_ASSIGN_TYPE)
#undef TAVRIN_ASSIGN_TYPE
        default: return -1;
        }
    }
    static int32_t numeric_int(const Value& v) { return v.type == kTypeInt || v.type == kTypeFloat ? int_of(v) : 0; }
    static double numeric_float(const Value& v) { return v.type == kTypeInt || v.type == kTypeFloat ? v.as_number() : 0.0; }
    [[gnu::always_inline]] static int32_t int_compound(uint8_t offset, int32_t a, int32_t b) {
        // "+=" and "=" before the table jump of the rest (see int_operator).
        if (offset == static_cast<uint8_t>(AssignOp::AddInt)) return wrap_add(a, b);
        if (offset == static_cast<uint8_t>(AssignOp::SetInt)) return b;
        switch (static_cast<AssignOp>(offset)) {
        case AssignOp::MulInt: return wrap_mul(a, b);
        case AssignOp::DivInt: return script_div(a, b);
        case AssignOp::ModInt: return script_mod(a, b);
        case AssignOp::AddInt: return wrap_add(a, b);
        case AssignOp::SubInt: return wrap_sub(a, b);
        case AssignOp::ShlInt: return shl(a, b);
        case AssignOp::ShrInt: return shr(a, b);
        case AssignOp::AndInt: return a & b;
        case AssignOp::XorInt: return a ^ b;
        case AssignOp::OrInt: return a | b;
        default: return b;
        }
    }

    // =========================================================================================
    // [SECTION] Calls, returns and jumps
    // =========================================================================================

    void call(bool discard) {
        uint8_t* operand = code_ + pc_;
        uint32_t hash = rd32(operand);
        uint32_t cached = rd32(operand + 4);
        uint16_t argc = rd16(operand + 8);
        pc_ += 10;
        if (top() - 1 < argc) {
            need(argc + 1, static_cast<uint16_t>(discard ? Op::CallDiscard : Op::Call));
            return;
        }
        Frame& caller = t_.frame();
        caller.discard = discard;
        push(Value{0, kTypeInt, kScopeLocal, argc});
        store();
        int32_t caller_top = top();
        if (t_.frame_index + 1 >= kMaxFrames) vm_.push_frame(t_); // reports and ends the program
        // The frame push of ScriptEngine::push_frame, inline: zero-filled, top and base at the
        // caller's top, position and line copied.
        Frame& callee = t_.frames[++t_.frame_index];
        callee = Frame{};
        callee.top = callee.base = caller_top;
        callee.ip = caller.ip; // a report during the lookup names the caller's position
        callee.line = caller.line;
        caller.top = caller_top - (argc + 1);
        f_ = &callee;
        if (cached == 0) {
            cached = vm_.find_function_or_report(hash, caller.ip);
            wr32(operand + 4, cached); // the next execution skips the lookup
            note_code_write();
        }
        callee.ip = cached;
        if (enter(cached)) return;
        // A refresh gives an object a new address range: a callee cached in the old range lies
        // in no object any more and is looked up again.
        cached = vm_.find_function_or_report(hash, caller.ip);
        wr32(operand + 4, cached);
        note_code_write();
        callee.ip = cached;
        reload();
    }

    // Returns from the current frame. False when the slice must end.
    bool do_return() {
        attention_ = true; // frames change; the loop looks at the cursor again
        for (;;) {
            Frame& f = t_.frame();
            if (f.return_hook != 0) {
                f.ip = f.return_hook;
                f.return_hook = 0;
                return reload();
            }
            if (t_.frame_index == 0) {
                switch (t_.end_state) {
                case kRunning: t_.end_state = kEndRequested; break;
                case kHooksRunning: t_.end_state = kHooksFinished; break;
                case kRestarting: t_.end_state = kDeleteNow; break;
                default:
                    // 1 and 3 stay, and the frame stays on this return instruction.
                    if (f.ip >= 2) f.ip -= 2;
                    break;
                }
                obj_ = nullptr; // the frame's position is final
                vm_.yield = kYieldSliceEnd;
                return false;
            }
            int32_t callee_top = f.top;
            --t_.frame_index;
            refresh_frame();
            Frame& caller = t_.frame();
            Value* s = stack();
            if (callee_top < caller.top) {
                // Hand-made code popped below its frame: those entries are gone already.
                caller.top = callee_top;
                if (!caller.discard) push(Value::of_int(0));
            } else if (caller.discard) {
                for (int32_t i = callee_top - 1; i >= caller.top; --i) heap_.release(s[i]);
            } else if (callee_top == caller.top) {
                push(Value::of_int(0));
            } else {
                Value result = s[callee_top - 1];
                for (int32_t i = callee_top - 2; i >= caller.top; --i) heap_.release(s[i]);
                s[caller.top++] = result;
            }
            caller.discard = 0;
            if (caller.ip != 0) return reload();
            // A frame that the engine pushed (an event hook's caller): return from it too.
        }
    }

    void arm_interrupt(int slot, uint32_t target) {
        Frame& f = t_.frame();
        f.target[slot] = address(target);
        if (t_.interrupt[slot]) {
            pc_ = target;
            f.target[slot] = 0;
            f.wait_deadline = f.wait_aux = 0;
            t_.interrupt[slot] = false;
        }
    }

    void skip_to_block_end() {
        store();
        for (int i = t_.frame_index; i >= 0; --i) {
            Frame& f = t_.frames[i];
            if (f.block_end != 0 && f.ip < f.block_end) {
                f.ip = f.block_end;
                f.block_end = 0;
                f.wait_deadline = f.wait_aux = 0;
                break;
            }
        }
        reload();
    }

    void arg_check() {
        uint16_t n = rd16(code_ + pc_);
        if (pc_ + 2 + n > size_) {
            pc_ = size_;
            return;
        }
        const uint8_t* types = code_ + pc_ + 2;
        pc_ += 2 + n;
        Frame& f = t_.frame();
        int32_t count_index = f.base - 1;
        int32_t passed = count_index >= 1 && count_index < top() ? stack()[count_index].as_int() : 0;
        if (passed >= n) {
            for (int k = 0; k < n; ++k) {
                int32_t index = f.base - 2 - k;
                if (index >= 1 && stack()[index].type != types[k]) {
                    store();
                    vm_.report(msg::kParamMismatch, n, k + 1);
                }
            }
            return;
        }
        store();
        vm_.report("%s", msg::kParamMissing);
        for (int k = n - 1; k >= 0; --k) push(heap_.default_value(types[k] <= kTypeStringArray ? static_cast<int32_t>(types[k]) : static_cast<int32_t>(kTypeInt)));
        push(Value{0, kTypeInt, kScopeLocal, n});
        t_.frame().base = top();
    }

    // How many operands a control code takes from the stack, by its letter.
    static int control_operand_count(char code) {
        switch (code) {
        case 'd': case 's': case 't': case 'x': return 1;
        case 'c': case 'l': case 'o': return 2;
        case 'f': return 5;
        case 'g': return 6;
        default: return 0;
        }
    }

    // A control code (0842): its operands are on the stack, the first on top. "d" shows a value
    // in the text; every other code goes to the message layer. The operands are popped after.
    void control_code(uint16_t op, std::string_view text) {
        int n = text.empty() ? 0 : control_operand_count(text[0]);
        if (n > 0 && !need(n, op)) return;
        Value operands[6];
        for (int k = 0; k < n; ++k) operands[k] = stack()[top() - 1 - k];
        if (!text.empty() && text[0] == 'd') {
            const Value& v = operands[0];
            char number[64];
            size_t length = 0;
            if (v.type == kTypeInt) length = static_cast<size_t>(std::to_chars(number, number + sizeof number, v.as_int()).ptr - number);
            else if (v.type == kTypeFloat)
                length = std::min(sizeof number - 1,
                                  static_cast<size_t>(std::snprintf(number, sizeof number, "%f", static_cast<double>(v.as_float()))));
            vm_.messages->append_text(v.type == kTypeString ? text_of(v) : std::string_view(number, length));
        } else {
            vm_.messages->control(text, std::span<const Value>(operands, static_cast<size_t>(n)));
        }
        for (int k = 0; k < n; ++k) pop();
    }

    // The line instruction's read mark, on the main thread only: sets the line's bit in the
    // object's read-mark record and learns whether it was set before (the already-read flag of
    // read-skip). A line outside the record clears the flag only in the thread's first frame.
    [[gnu::always_inline]] void mark_read(uint32_t line) {
        if (t_.id != 0) return;
        ReadMarkRecord* marks = vm_.objects.read_marks_of(*obj_);
        if (marks && readmark_covers(*marks, line)) vm_.already_read = readmark_mark(*marks, line);
        else if (t_.frame_index == 0) vm_.already_read = false;
    }

    void line_mark(uint16_t line) {
        Frame& f = t_.frame();
        f.line = line;
        mark_read(line);
        if (!vm_.always_read.empty() && vm_.always_read.find(obj_->name) != std::string::npos) vm_.already_read = true;
    }

    void case_test(uint16_t op, uint32_t target) {
        if (!need(1, op)) return;
        const Value& top_value = stack()[top() - 1];
        const Value& subject = t_.case_subject;
        int c;
        if (top_value.type == kTypeString) {
            c = compare_script_strings(text_of(top_value), text_of(subject));
        } else {
            double a = top_value.type == kTypeFloat || subject.type == kTypeFloat ? top_value.as_number() : top_value.as_int();
            double b = top_value.type == kTypeFloat || subject.type == kTypeFloat ? subject.as_number() : subject.as_int();
            c = a < b ? -1 : a > b ? 1 : 0;
        }
        // c compares the top with the subject.
        bool pass;
        switch (static_cast<Op>(op)) {
        case Op::CaseEqual: pass = c == 0; break;
        case Op::CaseSubjectLess: pass = c > 0; break;
        case Op::CaseTopLess: pass = c < 0; break;
        case Op::CaseTopLessEqual: pass = c <= 0; break;
        default: pass = c >= 0; break; // CaseTopGreaterEqual
        }
        if (!pass) pc_ = target;
    }

    void syscall(bool discard) {
        uint32_t hash = rd32(code_ + pc_);
        int argc = rd16(code_ + pc_ + 4);
        pc_ += 6;
        store();
        vm_.dispatch_syscall(t_, hash, argc, discard);
        sync_from_frame(); // the call may have moved the frame, pushed one or reset the thread
        attention_ = true;  // and may have ended the slice
    }
    // The cursor follows the current frame; a frame without a position leaves it empty.
    void sync_from_frame() {
        refresh_frame();
        uint32_t ip = t_.frame().ip;
        if (ip == 0 || t_.end_state == kDeleteNow) {
            obj_ = nullptr;
            attention_ = true;
            return;
        }
        if (!enter(ip)) {
            if (vm_.yield == kYieldNone) run_off();
            obj_ = nullptr;
            attention_ = true;
        }
    }

    // =========================================================================================
    // [SECTION] The loop
    // =========================================================================================

    // Inlined into the loop: a call per instruction costs as much as the simple instructions.
    [[gnu::always_inline]] inline void step();
    // The common instructions with the cursor and the stack in locals; everything else goes to
    // step(). Returns when something needs attention. `counted`: an instruction budget is set
    // and each instruction spends one unit of it, as in step-by-step running.
    template <bool counted>
    void run_hot();
    // False (the thread ended) when the instruction budget is used up.
    bool spend_budget();
    // The validated fast form of the current object, made on first use; null when it is off or
    // spoiled. run_fast runs it from a position that is one of its instruction starts.
    std::shared_ptr<FastCode> fast_code();
    template <bool counted>
    void run_fast(FastCode& fc);
    // An instruction wrote into the code (a slot hint, a callee cache). Instructions of the fast
    // form's sweep only write their own operand fields, which the form reads from the code; a
    // write by any other (a jump into the middle of an instruction) may change what the form
    // decoded, so the form is dropped for good.
    void note_code_write() {
        if (obj_ && obj_->fast && obj_->fast->built_for(*obj_) && obj_->fast->at(op_at_) == kNoFastOp)
            obj_->fast->spoiled = true;
    }

    ScriptEngine& vm_;
    ScriptHeap& heap_;
    ScriptThread& t_;
    ScriptObject* obj_ = nullptr;
    Frame* f_ = nullptr;
    // Set by everything that may end the slice or move the cursor to another frame; the inner
    // loop tests this one flag instead of the yield flag, the cursor and the budget.
    bool attention_ = false;
    uint8_t* code_ = nullptr;
    uint32_t size_ = 0;
    uint32_t pc_ = 0;
    uint32_t op_at_ = 0; // code offset of the instruction the general step runs
};

void Interpreter::run() {
    vm_.yield = kYieldNone;
    t_.waiting = false;
    sync_from_frame();
    while (vm_.yield == kYieldNone) {
        if (!obj_) {
            // A frame pushed without a return address returns at once.
            if (t_.frame().ip == 0 && t_.end_state != kDeleteNow) {
                if (!do_return()) break;
                continue;
            }
            if (vm_.yield == kYieldNone) run_off();
            break;
        }
        if (!vm_.hot_loop) {
            if (vm_.instruction_budget != 0 && !spend_budget()) break;
            step();
            continue;
        }
        // The form is held for the run: a refresh of its object may drop it meanwhile.
        if (std::shared_ptr<FastCode> fc = fast_code(); fc && fc->at(pc_) != kNoFastOp) {
            if (vm_.instruction_budget != 0) run_fast<true>(*fc);
            else run_fast<false>(*fc);
            continue;
        }
        if (vm_.instruction_budget != 0) run_hot<true>();
        else run_hot<false>();
    }
    store();
}

std::shared_ptr<FastCode> Interpreter::fast_code() {
    if (!vm_.fast_form) return nullptr;
    std::shared_ptr<FastCode>& fc = obj_->fast;
    if (fc && !fc->built_for(*obj_)) fc.reset();
    if (!fc) fc = std::make_shared<FastCode>(translate(*obj_));
    return fc->spoiled ? nullptr : fc;
}

bool Interpreter::spend_budget() {
    if (vm_.instruction_budget > 1) {
        --vm_.instruction_budget;
        return true;
    }
    // Used up: the thread ends here, as a thread whose end processing found nothing to run.
    store();
    obj_ = nullptr;
    t_.end_state = kDeleteNow;
    vm_.yield = kYieldSliceEnd;
    return false;
}

inline void Interpreter::step() {
    op_at_ = pc_;
    if (pc_ + 2 > size_) {
        store();
        run_off();
        return;
    }
    uint16_t op = rd16(code_ + pc_);
    pc_ += 2;
    switch (op) {
    case 0x0100: int_binary(op, [](int32_t a, int32_t b) { return wrap_mul(a, b); }); break;
    case 0x0101: float_binary(op, [](double a, double b) { return a * b; }); break;
    case 0x0108: int_binary(op, [](int32_t a, int32_t b) { return script_div(a, b); }); break;
    case 0x0109: float_binary(op, float_div); break;
    case 0x0110: int_binary(op, [](int32_t a, int32_t b) { return script_mod(a, b); }); break;
    case 0x0118: int_binary(op, [](int32_t a, int32_t b) { return wrap_add(a, b); }); break;
    case 0x0119: float_binary(op, [](double a, double b) { return a + b; }); break;
    case 0x011A: concat(op); break;
    case 0x0120: int_binary(op, [](int32_t a, int32_t b) { return wrap_sub(a, b); }); break;
    case 0x0121: float_binary(op, [](double a, double b) { return a - b; }); break;
    case 0x0128: int_binary(op, [](int32_t a, int32_t b) { return shr(a, b); }); break;
    case 0x0130: int_binary(op, [](int32_t a, int32_t b) { return shl(a, b); }); break;
    case 0x0138: compare(op, false, 1, [](double a, double b) { return a <= b; }); break;
    case 0x0139: compare(op, true, 1, [](double a, double b) { return a <= b; }); break;
    case 0x013A: compare_strings(op, [](int c) { return c <= 0; }); break;
    case 0x0140: compare(op, false, 1, [](double a, double b) { return a < b; }); break;
    case 0x0141: compare(op, true, -1, [](double a, double b) { return a < b; }); break;
    case 0x0142: compare_strings(op, [](int c) { return c < 0; }); break;
    case 0x0148: compare(op, false, -1, [](double a, double b) { return a >= b; }); break;
    case 0x0149: compare(op, true, -1, [](double a, double b) { return a >= b; }); break;
    case 0x014A: compare_strings(op, [](int c) { return c >= 0; }); break;
    case 0x0150: compare(op, false, 1, [](double a, double b) { return a > b; }); break;
    case 0x0151: compare(op, true, 1, [](double a, double b) { return a > b; }); break;
    case 0x0152: compare_strings(op, [](int c) { return c > 0; }); break;
    case 0x0158: compare(op, false, 1, [](double a, double b) { return a == b; }); break;
    case 0x0159: compare(op, true, 1, [](double a, double b) { return a == b; }); break;
    case 0x015A: compare_strings(op, [](int c) { return c == 0; }); break;
    case 0x015B:
    case 0x015C:
    case 0x015D: array_identity(op, true); break;
    case 0x0160: compare(op, false, 1, [](double a, double b) { return a != b; }); break;
    case 0x0161: compare(op, true, 1, [](double a, double b) { return a != b; }); break;
    case 0x0162: compare_strings(op, [](int c) { return c != 0; }); break;
    case 0x0163:
    case 0x0164:
    case 0x0165: array_identity(op, false); break;
    case 0x0168: int_binary(op, [](int32_t a, int32_t b) { return a ^ b; }); break;
    case 0x0170: int_binary(op, [](int32_t a, int32_t b) { return (a != 0 && b != 0) ? 1 : 0; }); break;
    case 0x0178: int_binary(op, [](int32_t a, int32_t b) { return (a != 0 || b != 0) ? 1 : 0; }); break;
    case 0x0180: int_binary(op, [](int32_t a, int32_t b) { return a & b; }); break;
    case 0x0188: int_binary(op, [](int32_t a, int32_t b) { return a | b; }); break;
    case 0x0190:
        if (need(1, op)) set_int(stack()[top() - 1], stack()[top() - 1].payload == 0 ? 1 : 0);
        break;
    case 0x0191:
    case 0x01A8:
    case 0x01A9: break;
    case 0x0198:
        if (need(1, op)) set_int(stack()[top() - 1], static_cast<int32_t>(~stack()[top() - 1].payload));
        break;
    case 0x01A0:
        if (need(1, op)) set_int(stack()[top() - 1], wrap_sub(0, stack()[top() - 1].as_int()));
        break;
    case 0x01A1:
        if (need(1, op)) {
            Value& v = stack()[top() - 1];
            set(v, kTypeFloat, v.payload ^ 0x80000000u);
        }
        break;

    case 0x0800: push_int_constant(); break;
    case 0x0803:
        push(Value{0, kTypeFloat, kScopeLocal, rd32(code_ + pc_)});
        pc_ += 4;
        break;
    case 0x0801:
    case 0x0840:
    case 0x0842: {
        uint16_t len = rd16(code_ + pc_);
        if (pc_ + 2 + len > size_) {
            pc_ = size_; // the text runs past the code: the next fetch reports it
            break;
        }
        std::string_view bytes(reinterpret_cast<const char*>(code_ + pc_ + 2), len);
        pc_ += 2 + len;
        if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
        if (op == 0x0801) {
            push(heap_.string_value(bytes));
        } else if (op == 0x0840) {
            vm_.messages->append_text(bytes);
        } else {
            store();
            control_code(op, bytes);
            attention_ = true; // a control record may end the slice
        }
        break;
    }
    case 0x0841:
        store();
        attention_ = true;
        if (!vm_.messages->step()) {
            pc_ -= 2; // run again in the next pass
            vm_.yield = kYieldNextPass;
            t_.waiting = true;
        }
        break;
    case 0x0802: load(op); break;
    case 0x0837: load_element(op); break;
    case 0x080F:
    case 0x0810: call(op == 0x0810); break;
    case 0x0829: {
        uint16_t n = rd16(code_ + pc_);
        if (pc_ + 2 + n > size_) {
            pc_ = size_;
            break;
        }
        const uint8_t* types = code_ + pc_ + 2;
        pc_ += 2 + n;
        vm_.ensure_stack(t_, n);
        for (int k = 0; k < n; ++k) push(heap_.default_value(types[k] <= kTypeStringArray ? static_cast<int32_t>(types[k]) : static_cast<int32_t>(kTypeInt)));
        break;
    }
    case 0x082B:
        store();
        do_return();
        break;
    case 0x082C:
    case 0x082D:
    case 0x082E:
    case 0x0830:
    case 0x0831:
    case 0x0832:
    case 0x0833:
    case 0x0838:
    case 0x0839:
    case 0x083B:
    case 0x083C:
    case 0x083D:
    case 0x0843:
    case 0x0845:
    case 0x0847: {
        int32_t rel = static_cast<int32_t>(rd32(code_ + pc_));
        pc_ += 4;
        uint32_t target = 0;
        if (!target_of(pc_, rel, target, op)) {
            if (op == 0x082D || op == 0x082E || op == 0x0830) {
                if (need(1, op)) pop();
            }
            break;
        }
        switch (op) {
        case 0x082C: pc_ = target; break;
        case 0x082D:
        case 0x082E:
            if (need(1, op)) {
                bool t = truth(stack()[top() - 1], heap_);
                pop();
                if (t == (op == 0x082D)) pc_ = target;
            }
            break;
        case 0x0830:
            if (need(1, op)) {
                heap_.release(t_.case_subject);
                t_.case_subject = stack()[--top()]; // the reference moves to the subject
                pc_ = target;
            }
            break;
        case 0x083B: arm_interrupt(kInterruptA, target); break;
        case 0x083C: arm_interrupt(kInterruptC, target); break;
        case 0x083D: arm_interrupt(kInterruptB, target); break;
        case 0x0843:
            for (int slot : {kInterruptA, kInterruptB, kInterruptC}) t_.frame().target[slot] = address(target);
            for (int slot : {kInterruptA, kInterruptB, kInterruptC})
                if (t_.interrupt[slot]) {
                    arm_interrupt(slot, target);
                    break;
                }
            break;
        case 0x0845: t_.frame().block_end = address(target); break;
        case 0x0847:
            t_.frame().return_hook = address(target);
            t_.frame().wait_deadline = t_.frame().wait_aux = 0;
            break;
        default: case_test(op, target); break;
        }
        break;
    }
    case 0x082F:
        if (need(1, op)) pop();
        break;
    case 0x0834:
    case 0x0835: syscall(op == 0x0835); break;
    case 0x0836: arg_check(); break;
    case 0x083A:
        line_mark(rd16(code_ + pc_));
        pc_ += 2;
        break;
    case 0x083E:
        if (need(1, op)) set_int(stack()[top() - 1], int_of(stack()[top() - 1]));
        break;
    case 0x083F:
        if (need(1, op)) set_float(stack()[top() - 1], stack()[top() - 1].as_int());
        break;
    case 0x0844:
        for (uint32_t& target : t_.frame().target) target = 0;
        break;
    case 0x0846: skip_to_block_end(); break;
    case 0x0850: {
        uint16_t n = rd16(code_ + pc_);
        uint32_t table = pc_ + 2;
        if (table + 4u * n > size_) {
            pc_ = size_;
            break;
        }
        pc_ = table + 4u * n;
        if (!need(1, op)) break;
        int32_t i = int_of(stack()[top() - 1]);
        pop();
        if (n == 0) {
            store();
            vm_.report(msg::kBadJumpTarget, op);
            break;
        }
        if (i < 0 || i >= n) i = n - 1;
        uint32_t entry_end = table + 4u * static_cast<uint32_t>(i) + 4;
        uint32_t target = 0;
        if (target_of(entry_end, static_cast<int32_t>(rd32(code_ + entry_end - 4)), target, op)) pc_ = target;
        break;
    }
    default:
        if (op >= kAssignVarKeep && op < kAssignVarKeep + kAssignGroupSpan) {
            assign_variable(op, static_cast<uint8_t>(op - kAssignVarKeep), true);
        } else if (op >= kAssignVarPop && op < kAssignVarPop + kAssignGroupSpan) {
            assign_variable(op, static_cast<uint8_t>(op - kAssignVarPop), false);
        } else if (op >= kAssignElementKeep && op < kAssignElementKeep + kAssignGroupSpan) {
            assign_element(op, static_cast<uint8_t>(op - kAssignElementKeep), true);
        } else if (op >= kAssignElementPop && op < kAssignElementPop + kAssignGroupSpan) {
            assign_element(op, static_cast<uint8_t>(op - kAssignElementPop), false);
        } else {
            store();
            vm_.report(msg::kUndefinedCode, op);
        }
        break;
    }
}

// =============================================================================================
// [SECTION] The hot loop
// =============================================================================================
// Most instructions a script runs are a handful of int operations on locals, jumps and calls
// within one object. They run here with the position, the stack and its top in locals, which the
// compiler keeps in registers: through the members every store to a stack entry would force
// them to be read again. Each case either does the whole instruction, exactly as step() would,
// or changes nothing and leaves it to step() ("slow"), with the locals written back first.

namespace {

// What the hot loop does with an opcode: one dense switch instead of a search over sparse codes.
enum HotKind : uint8_t {
    kHotSlow, kHotPushInt, kHotLoad, kHotLoadElement, kHotIntOperator, kHotJump, kHotConditionalJump,
    kHotCall, kHotReturn, kHotArgCheck, kHotAssignVariable, kHotAssignElement, kHotLineMark,
};

// Indexed by every 16-bit code, so the lookup needs no range check.
constexpr std::array<uint8_t, 0x10000> make_hot_kinds() {
    std::array<uint8_t, 0x10000> kinds{};
    for (uint16_t op : {0x0100, 0x0108, 0x0110, 0x0118, 0x0120, 0x0128, 0x0130, 0x0168, 0x0170, 0x0178, 0x0180, 0x0188,
                        0x0138, 0x0140, 0x0148, 0x0150, 0x0158, 0x0160})
        kinds[op] = kHotIntOperator;
    for (uint16_t k = 0; k < kAssignGroupSpan; ++k) {
        kinds[kAssignVarKeep + k] = kinds[kAssignVarPop + k] = kHotAssignVariable;
        kinds[kAssignElementKeep + k] = kinds[kAssignElementPop + k] = kHotAssignElement;
    }
    kinds[0x0800] = kHotPushInt;
    kinds[0x0802] = kHotLoad;
    kinds[0x0837] = kHotLoadElement;
    kinds[0x082C] = kHotJump;
    kinds[0x082D] = kinds[0x082E] = kHotConditionalJump;
    kinds[0x080F] = kinds[0x0810] = kHotCall;
    kinds[0x082B] = kHotReturn;
    kinds[0x0836] = kHotArgCheck;
    kinds[0x083A] = kHotLineMark;
    return kinds;
}
constexpr std::array<uint8_t, 0x10000> kHotKinds = make_hot_kinds();

} // namespace

template <bool counted>
void Interpreter::run_hot() {
    attention_ = false;
    const uint8_t* code = code_;
    uint32_t pc = pc_, size = size_;
    Value* s = stack();
    int32_t top = f_->top, base = f_->base;
    // A push needs room for the entry plus what ensure_stack keeps in reserve.
    int32_t room = static_cast<int32_t>(t_.stack.size()) - 9;

    for (;;) {
        if constexpr (counted) {
            if (vm_.instruction_budget <= 1) { // used up: the thread ends here
                pc_ = pc;
                f_->top = top;
                spend_budget();
                return;
            }
            --vm_.instruction_budget;
        }
        // Past the end, op 0 sends the instruction to step(), which reports it.
        uint16_t op = pc + 2 <= size ? rd16(code + pc) : 0;
        switch (kHotKinds[op]) {
        case kHotPushInt: { // int constant, applied at once to an int operator that follows
        push_int:
            int32_t r = static_cast<int32_t>(rd32(code + pc + 2));
            uint32_t next = pc + 6;
            uint32_t after;
            bool popped;
            if (next + 2 <= size && top >= 2 && s[top - 1].type == kTypeInt &&
                run_constant(code, next, size, s[top - 1], r, after, popped)) {
                if (popped) --top;
                pc = after;
                continue;
            }
            if (top >= room) goto slow;
            if (next + 2 <= size) {
                // "constant, int assignment into a local int slot" (i += 1): both at once.
                uint16_t assign = rd16(code + next);
                uint16_t flags = rd16(code + next + 2);
                uint8_t offset = static_cast<uint8_t>(assign - kAssignVarPop);
                int32_t index = base + static_cast<int16_t>(rd16(code + next + 8));
                // Under a budget the assignment spends its own unit, and waits when none is left.
                bool paid = !counted || vm_.instruction_budget > 1;
                if (paid && assign >= kAssignVarPop && assign < kAssignVarPop + kAssignGroupSpan &&
                    var_scope(flags) == kScopeLocal && offset != static_cast<uint8_t>(AssignOp::ModInt) &&
                    assign_value_type(offset) == kTypeInt && index >= 1 && index < top && s[index].type == kTypeInt) {
                    if constexpr (counted) --vm_.instruction_budget;
                    s[index] = Value{rd32(code + next + 4), kTypeInt, kScopeLocal,
                                     static_cast<uint32_t>(int_compound(offset, s[index].as_int(), r))};
                    pc = next + 10;
                    continue;
                }
            }
            s[top++] = Value::of_int(r);
            pc = next;
            continue;
        }

        case kHotLoad: { // load of a number from a local slot of its own type
            uint16_t flags = rd16(code + pc + 2);
            int32_t type = var_type(flags);
            if (var_scope(flags) != kScopeLocal || type > kTypeFloat || top >= room) goto slow;
            int32_t index = base + static_cast<int16_t>(rd16(code + pc + 8));
            if (!in_frame(index, top) || s[index].type != type) goto slow;
            Value pushed = s[index];
            if ((flags & 0x1F) == 0) pushed.scope = kScopeLocal; // no modifier, no unary operator
            else pushed = load_numeric(s[index], flags);
            s[top++] = pushed;
            pc += 10;
            // "load, int constant, operator" is the commonest run of all: go on with it at once.
            if (pc + 2 <= size && rd16(code + pc) == 0x0800) goto push_int;
            continue;
        }

        case kHotLoadElement: { // load of an int element of a local one-dimensional array
            uint16_t flags = rd16(code + pc + 2);
            if (var_scope(flags) != kScopeLocal || var_type(flags) != kTypeInt || var_index_count(flags) != 1 || top < 2)
                goto slow;
            int32_t index = base + static_cast<int16_t>(rd16(code + pc + 8));
            if (!in_frame(index, top) || s[index].type != kTypeIntArray || s[top - 1].type != kTypeInt ||
                !heap_.valid_array(s[index].payload))
                goto slow;
            ScriptArray& a = heap_.array(s[index].payload);
            int32_t i = s[top - 1].as_int();
            if (a.size[0] != 1 || a.size[1] != 1 || i < 0 || i >= a.size[2] || static_cast<size_t>(i) >= a.elements.size())
                goto slow;
            Value element{rd32(code + pc + 4), kTypeInt, kScopeLocal, a.elements[static_cast<size_t>(i)]};
            Value pushed = load_numeric(element, flags);
            a.elements[static_cast<size_t>(i)] = element.payload;
            s[top - 1] = pushed; // the index (an int) gives way to the element
            pc += 10;
            continue;
        }

        case kHotIntOperator: {
            // int operators and comparisons on two ints
            if (top < 3 || s[top - 1].type != kTypeInt || s[top - 2].type != kTypeInt) goto slow;
            int32_t a = s[top - 2].as_int(), b = s[top - 1].as_int(), r;
            switch (op) {
            case 0x0100: r = wrap_mul(a, b); break;
            case 0x0108: r = script_div(a, b); break;
            case 0x0110: r = script_mod(a, b); break;
            case 0x0118: r = wrap_add(a, b); break;
            case 0x0120: r = wrap_sub(a, b); break;
            case 0x0128: r = shr(a, b); break;
            case 0x0130: r = shl(a, b); break;
            case 0x0168: r = a ^ b; break;
            case 0x0170: r = (a != 0 && b != 0) ? 1 : 0; break;
            case 0x0178: r = (a != 0 || b != 0) ? 1 : 0; break;
            case 0x0180: r = a & b; break;
            case 0x0188: r = a | b; break;
            case 0x0138: r = a <= b ? 1 : 0; break;
            case 0x0140: r = a < b ? 1 : 0; break;
            case 0x0148: r = a >= b ? -1 : 0; break;
            case 0x0150: r = a > b ? 1 : 0; break;
            case 0x0158: r = a == b ? 1 : 0; break;
            default: r = a != b ? 1 : 0; break;
            }
            --top;
            s[top - 1].payload = static_cast<uint32_t>(r);
            pc += 2;
            continue;
        }

        case kHotJump: {
            int64_t target = static_cast<int64_t>(pc) + 6 + static_cast<int32_t>(rd32(code + pc + 2));
            if (target < 0 || target >= static_cast<int64_t>(size)) goto slow;
            pc = static_cast<uint32_t>(target);
            continue;
        }
        case kHotConditionalJump: { // on an int
            int64_t target = static_cast<int64_t>(pc) + 6 + static_cast<int32_t>(rd32(code + pc + 2));
            if (target < 0 || target >= static_cast<int64_t>(size) || top < 2 || s[top - 1].type != kTypeInt) goto slow;
            bool truth = s[--top].payload != 0;
            pc = truth == (op == 0x082D) ? static_cast<uint32_t>(target) : pc + 6;
            continue;
        }

        case kHotCall: { // of a function already found, in this object
            uint32_t callee_ip = rd32(code + pc + 6);
            uint16_t argc = rd16(code + pc + 10);
            if (callee_ip == 0 || !obj_->contains(callee_ip) || top - 1 < argc || top >= room ||
                t_.frame_index + 1 >= kMaxFrames)
                goto slow;
            Frame& caller = *f_;
            caller.discard = op == 0x0810;
            s[top++] = Value{0, kTypeInt, kScopeLocal, argc};
            caller.ip = obj_->base + pc + 12;
            caller.top = top - (argc + 1);
            Frame& callee = t_.frames[++t_.frame_index];
            callee = Frame{};
            callee.top = callee.base = top;
            callee.ip = callee_ip;
            callee.line = caller.line;
            f_ = &callee;
            base = top;
            pc = callee_ip - obj_->base;
            continue;
        }

        case kHotReturn: { // to a caller in this object, without a return hook
            Frame& f = *f_;
            if (f.return_hook != 0 || t_.frame_index == 0) goto slow;
            Frame& caller = t_.frames[t_.frame_index - 1];
            if (caller.ip == 0 || !obj_->contains(caller.ip) || top < caller.top || top >= room) goto slow;
            if (caller.discard) {
                for (int32_t i = top - 1; i >= caller.top; --i)
                    if (is_reference_type(s[i].type)) heap_.release(s[i]);
            } else if (top == caller.top) {
                s[caller.top++] = Value::of_int(0);
            } else {
                Value result = s[top - 1];
                for (int32_t i = top - 2; i >= caller.top; --i) // arguments and locals, mostly numbers
                    if (is_reference_type(s[i].type)) heap_.release(s[i]);
                s[caller.top++] = result;
            }
            caller.discard = 0;
            --t_.frame_index;
            f_ = &caller;
            top = caller.top;
            base = caller.base;
            pc = caller.ip - obj_->base;
            continue;
        }

        case kHotArgCheck: { // that passes
            uint16_t n = rd16(code + pc + 2);
            if (pc + 4 + n > size) goto slow;
            const uint8_t* types = code + pc + 4;
            int32_t count_index = base - 1;
            if (!in_frame(count_index, top) || s[count_index].as_int() < n) goto slow;
            for (int k = 0; k < n; ++k) {
                int32_t index = base - 2 - k;
                if (index >= 1 && s[index].type != types[k]) goto slow;
            }
            pc += 4 + n;
            continue;
        }

        case kHotAssignVariable: { // an int operator into a local int slot from an int
            bool keep_var = op < kAssignVarPop;
            uint8_t offset = static_cast<uint8_t>(op - (keep_var ? kAssignVarKeep : kAssignVarPop));
            uint16_t flags = rd16(code + pc + 2);
            if (var_scope(flags) != kScopeLocal || offset == static_cast<uint8_t>(AssignOp::ModInt) ||
                assign_value_type(offset) != kTypeInt || top < 2)
                goto slow;
            int32_t index = base + static_cast<int16_t>(rd16(code + pc + 8));
            Value& value = s[top - 1];
            if (!in_frame(index, top) || s[index].type != kTypeInt || value.type != kTypeInt) goto slow;
            Value& var = s[index];
            var = Value{rd32(code + pc + 4), kTypeInt, kScopeLocal,
                        static_cast<uint32_t>(int_compound(offset, var.as_int(), value.as_int()))};
            if (keep_var) value = var;
            else --top;
            pc += 10;
            continue;
        }
        case kHotAssignElement: { // an int into an element of a local one-dimensional int array
            bool keep_element = op < kAssignElementPop;
            uint8_t offset = static_cast<uint8_t>(op - (keep_element ? kAssignElementKeep : kAssignElementPop));
            uint16_t flags = rd16(code + pc + 2);
            if (var_scope(flags) != kScopeLocal || var_type(flags) != kTypeInt || var_index_count(flags) != 1 ||
                assign_value_type(offset) != kTypeInt || top < 3)
                goto slow;
            int32_t index = base + static_cast<int16_t>(rd16(code + pc + 8));
            if (!in_frame(index, top) || s[index].type != kTypeIntArray || s[top - 1].type != kTypeInt ||
                s[top - 2].type != kTypeInt || !heap_.valid_array(s[index].payload))
                goto slow;
            ScriptArray& a = heap_.array(s[index].payload);
            int32_t i = s[top - 1].as_int();
            if (a.size[0] != 1 || a.size[1] != 1 || i < 0 || i >= a.size[2] || static_cast<size_t>(i) >= a.elements.size())
                goto slow;
            uint32_t& element = a.elements[static_cast<size_t>(i)];
            int32_t v = s[top - 2].as_int();
            element = static_cast<uint32_t>(int_compound(offset, static_cast<int32_t>(element), v));
            --top; // the index
            s[top - 1] = Value{rd32(code + pc + 4), kTypeInt, kScopeLocal, element};
            if (!keep_element) --top;
            pc += 10;
            continue;
        }
        case kHotLineMark: { // outside the settings that force lines to count as read
            if (!vm_.always_read.empty()) goto slow;
            uint16_t line = rd16(code + pc + 2);
            f_->line = line;
            mark_read(line);
            pc += 4;
            continue;
        }
        case kHotSlow: goto slow;
        default: __builtin_unreachable();
        }

    slow:
        pc_ = pc;
        f_->top = top;
        step();
        if (attention_) return;
        code = code_;
        pc = pc_;
        size = size_;
        s = stack();
        top = f_->top;
        base = f_->base;
        room = static_cast<int32_t>(t_.stack.size()) - 9;
    }
}

// =============================================================================================
// [SECTION] The fast form
// =============================================================================================
// Runs the records of the validated fast form (script/fast_code.h): operands, slots, operators
// and jump targets come decoded from the record, so a case checks only what the record cannot
// know (value types, the slot inside the frame, stack room). Each case does its whole record
// exactly as the general step would do its instructions, or changes nothing and declines: the
// one instruction then takes the general step. The position is a record index; the code offset
// of every record is at hand for writing back.
//
// Records are entered through a table of label addresses and each ends in its own indirect jump.
// A record that branches jumps from each side separately instead of selecting the next index:
// a select would make the next record wait for the comparison's operands, a predicted branch
// does not.

namespace {

// The value an int local's load pushes, the load's modifier applied to the slot (no unary
// operator: those records take load_numeric).
[[gnu::always_inline]] inline int32_t load_int(Value& var, const FastOp& o) {
    int32_t old = var.as_int();
    if (o.delta == 0) return old;
    int32_t now = wrap_add(old, o.delta);
    var.payload = static_cast<uint32_t>(now);
    return o.post ? old : now;
}
constexpr uint8_t kUnaryBits = kLoadUnaryBits;

// Whether a joined comparison of `left` with the constant `right` holds: `mask` has bit 0, 1 or 2
// set for the outcomes <, == and > that make it true.
[[gnu::always_inline]] inline bool comparison_holds(int32_t left, int32_t right, uint8_t mask) {
    int outcome = (left > right) - (left < right) + 1;
    return (mask >> outcome) & 1;
}

} // namespace

template <bool counted>
void Interpreter::run_fast(FastCode& fc) {
    attention_ = false;
    FastOp* const ops = fc.ops.data();
    ScriptObject* const obj = obj_;
    const uint8_t* const code = code_;
    uint32_t i = fc.at(pc_);
    Value* s = stack();
    int32_t top = f_->top, base = f_->base;
    int32_t room = static_cast<int32_t>(t_.stack.size()) - 9;
    // The read-mark bitmap of the object, looked up at its first line mark. The fast records
    // never leave the object; after a general step it is looked up again. (Line marks are the
    // commonest record of compiled code: kept here, with the byte and bit decoded in the record,
    // a mark costs a few instructions where mark_read() costs about fifteen more.)
    uint8_t* mark_bits = nullptr;
    uint32_t mark_bytes = 0;
    bool marks_known = false;
    bool& already_read = vm_.already_read;
    const bool main_thread = t_.id == 0;       // only the main thread sets read marks
    bool always_read = !vm_.always_read.empty(); // a system call may set it: looked at after each

    // Each kind's code is entered through this table, so every record ends in an indirect jump
    // of its own, which the processor predicts from where it stands (one shared switch jump
    // predicts worse). The order is FastKind's.
    static const void* const kHandlers[] = {
        &&k_slow,
        &&k_push_int,
        &&k_push_assign_local,
        &&k_push_assign_test,
        &&k_load_local,
        &&k_load_op_const,
        &&k_load_compare_branch,
        &&k_load_op_const_assign,
        &&k_load_index_assign,
        &&k_int_operator,
        &&k_jump,
        &&k_cond_jump,
        &&k_call,
        &&k_load_op_const_call,
        &&k_return,
        &&k_load_return,
        &&k_operator_return,
        &&k_arg_check,
        &&k_arg_check_line,
        &&k_locals,
        &&k_pop,
        &&k_assign_local,
        &&k_load_element,
        &&k_assign_element,
        &&k_line_mark,
    };
    static_assert(std::size(kHandlers) == kFastKindCount);

    // The last array an element record found to be a live one-dimensional array: its id (0:
    // none), elements and length. Fast records neither make nor resize arrays, and free one only
    // by releasing a value (a pop, a return), which forgets it; so does every general step.
    uint32_t known_array = 0;
    uint32_t* known_elements = nullptr;
    uint32_t known_length = 0;
    // Whether `id` is a live one-dimensional array; if so, known_* describe it.
    auto one_dimensional = [&](uint32_t id) [[gnu::always_inline]] {
        if (id == known_array && id != 0) return true;
        if (!heap_.valid_array(id)) return false;
        ScriptArray& a = heap_.array(id);
        if (a.size[0] != 1 || a.size[1] != 1) return false;
        known_array = id;
        known_elements = a.elements.data();
        known_length = a.size[2] < 0 ? 0 : static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(a.size[2]), a.elements.size()));
        return true;
    };

    FastOp* op;   // the record running
    FastOp* call; // the call record that call_common runs
    int32_t line; // the line that mark_line marks
    // Goes on with record i. Every use is an indirect jump of its own, so the processor predicts
    // each from where it stands.
#define TAVRIN_NEXT_RECORD()                                                    \
    do {                                                                        \
        op = &ops[i];                                                           \
        if constexpr (counted) {                                                \
            if (vm_.instruction_budget <= op->units) goto slow;                 \
            vm_.instruction_budget -= op->units;                                \
        }                                                                       \
        goto* kHandlers[static_cast<size_t>(op->kind)];                         \
    } while (0)

    for (;;) {
        TAVRIN_NEXT_RECORD();
        {
    k_push_int:
    k_push_assign_local: {
            if (op->run && top >= 2 && s[top - 1].type == kTypeInt) {
                int32_t r = int_operator(op->op, s[top - 1].as_int(), op->k);
                s[top - 1].payload = static_cast<uint32_t>(r);
                if (op->jcc != 0) {
                    --top;
                    if ((r != 0) == (op->jcc == 1)) {
                        i = op->target;
                        TAVRIN_NEXT_RECORD();
                    }
                    i = op->after;
                } else {
                    i = op->after;
                }
                TAVRIN_NEXT_RECORD();
            }
            if (top >= room) goto decline;
            if (op->kind == FastKind::PushAssignLocal) {
                int32_t index = base + op->slot2;
                if (in_frame(index, top) && s[index].type == kTypeInt) {
                    s[index] = Value{op->hash2, kTypeInt, kScopeLocal,
                                     static_cast<uint32_t>(int_compound(op->op2, s[index].as_int(), op->k))};
                    i = op->next;
                    TAVRIN_NEXT_RECORD();
                }
                if constexpr (counted) vm_.instruction_budget += op->units - 1; // the constant alone: one step
            }
            s[top++] = Value::of_int(op->k);
            ++i;
            TAVRIN_NEXT_RECORD();
        }

    k_push_assign_test: { // a loop's step, then its test
            int32_t into = base + op->slot2;
            if (!in_frame(into, top) || s[into].type != kTypeInt) goto decline;
            int32_t stepped = int_compound(op->op2, s[into].as_int(), op->k);
            s[into] = Value{op->hash2, kTypeInt, kScopeLocal, static_cast<uint32_t>(stepped)};
            int32_t index = base + op->slot;
            if (index == into) { // the usual case: the loop's variable, known without reading it back
                if (comparison_holds(stepped, op->k2, op->mask)) {
                    i = op->target;
                    TAVRIN_NEXT_RECORD();
                }
                i = op->after;
                TAVRIN_NEXT_RECORD();
            }
            if (!in_frame(index, top) || s[index].type != kTypeInt) {
                // The step is done; the test goes on as its own record.
                if constexpr (counted) vm_.instruction_budget += ops[op->next].units;
                i = op->next;
                TAVRIN_NEXT_RECORD();
            }
            int32_t a = s[index].as_int();
            if (comparison_holds(a, op->k2, op->mask)) {
                i = op->target;
                TAVRIN_NEXT_RECORD();
            }
            i = op->after;
            TAVRIN_NEXT_RECORD();
        }

    k_load_local: {
            int32_t index = base + op->slot;
            if (!in_frame(index, top) || s[index].type != op->type || top + 1 >= room) goto decline;
            Value pushed = s[index];
            if (op->flags == 0) pushed.scope = kScopeLocal;
            else pushed = load_numeric(s[index], op->flags);
            s[top++] = pushed;
            const FastOp& p = ops[i + 1];
            if (p.kind == FastKind::PushInt || p.kind == FastKind::PushAssignLocal || p.kind == FastKind::PushAssignTest) {
                // The general step applies a constant after a load in the same step.
                if (p.run && s[top - 1].type == kTypeInt) {
                    int32_t r = int_operator(p.op, s[top - 1].as_int(), p.k);
                    s[top - 1].payload = static_cast<uint32_t>(r);
                    if (p.jcc != 0) {
                        --top;
                        if ((r != 0) == (p.jcc == 1)) {
                            i = p.target;
                            TAVRIN_NEXT_RECORD();
                        }
                        i = p.after;
                    } else {
                        i = p.after;
                    }
                    TAVRIN_NEXT_RECORD();
                }
                s[top++] = Value::of_int(p.k);
                i += 2;
                TAVRIN_NEXT_RECORD();
            }
            ++i;
            TAVRIN_NEXT_RECORD();
        }

    k_load_op_const: {
            int32_t index = base + op->slot;
            if (!in_frame(index, top) || s[index].type != kTypeInt || (op->jcc == 0 && top >= room)) goto decline;
            if (op->flags & kUnaryBits) [[unlikely]] {
                Value pushed = load_numeric(s[index], op->flags);
                int32_t r = int_operator(op->op, pushed.as_int(), op->k);
                pushed.payload = static_cast<uint32_t>(r);
                if (op->jcc != 0) {
                    if ((r != 0) == (op->jcc == 1)) {
                        i = op->target;
                        TAVRIN_NEXT_RECORD();
                    }
                    i = op->next;
                } else {
                    s[top++] = pushed;
                    i = op->next;
                }
                TAVRIN_NEXT_RECORD();
            }
            int32_t a = load_int(s[index], *op);
            if (op->jcc != 0) { // the comparison's value is popped at once: only the branch is left
                if (comparison_holds(a, op->k, op->mask)) {
                    i = op->target;
                    TAVRIN_NEXT_RECORD();
                }
                i = op->next;
                TAVRIN_NEXT_RECORD();
            }
            s[top++] = Value{s[index].hash, kTypeInt, kScopeLocal, static_cast<uint32_t>(int_operator(op->op, a, op->k))};
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_load_compare_branch: { // the comparison's value is popped at once: only the branch is left
            int32_t index = base + op->slot;
            if (!in_frame(index, top) || s[index].type != kTypeInt) goto decline;
            int32_t a = load_int(s[index], *op);
            if (comparison_holds(a, op->k, op->mask)) {
                i = op->target;
                TAVRIN_NEXT_RECORD();
            }
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_load_op_const_assign: {
            int32_t index = base + op->slot, into = base + op->slot2;
            if (!in_frame(index, top) || s[index].type != kTypeInt || !in_frame(into, top) || s[into].type != kTypeInt)
                goto decline;
            int32_t a = (op->flags & kUnaryBits) ? load_numeric(s[index], op->flags).as_int() : load_int(s[index], *op);
            int32_t r = int_operator(op->op, a, op->k);
            s[into] = Value{op->hash2, kTypeInt, kScopeLocal, static_cast<uint32_t>(int_compound(op->op2, s[into].as_int(), r))};
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_load_index_assign: {
            int32_t index = base + op->slot, array = base + op->k, into = base + op->slot2;
            if (!in_frame(index, top) || s[index].type != kTypeInt || !in_frame(array, top) ||
                s[array].type != kTypeIntArray || !in_frame(into, top) || s[into].type != kTypeInt ||
                !one_dimensional(s[array].payload))
                goto decline;
            // The load's modifier takes effect only once every guard has passed.
            Value var = s[index];
            int32_t e = (op->flags & kUnaryBits) ? load_numeric(var, op->flags).as_int() : load_int(var, *op);
            if (static_cast<uint32_t>(e) >= known_length) goto decline;
            s[index] = var;
            int32_t element = static_cast<int32_t>(known_elements[e]);
            s[into] = Value{op->hash2, kTypeInt, kScopeLocal, static_cast<uint32_t>(int_compound(op->op2, s[into].as_int(), element))};
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_int_operator: {
            if (top < 3 || s[top - 1].type != kTypeInt || s[top - 2].type != kTypeInt) goto decline;
            int32_t r = int_operator(op->op, s[top - 2].as_int(), s[top - 1].as_int());
            --top;
            s[top - 1].payload = static_cast<uint32_t>(r);
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_jump: i = op->target; TAVRIN_NEXT_RECORD();
    k_cond_jump: {
            if (top < 2 || s[top - 1].type != kTypeInt) goto decline;
            bool truth = s[--top].payload != 0;
            if (truth == (op->jcc == 1)) {
                i = op->target;
                TAVRIN_NEXT_RECORD();
            }
            i = i + 1;
            TAVRIN_NEXT_RECORD();
        }

    k_call: call = op; goto call_common;

    k_load_op_const_call: { // an argument computed from an int local, then the call
            int32_t index = base + op->slot;
            if (!in_frame(index, top) || s[index].type != kTypeInt || top + 1 >= room) goto decline;
            Value pushed = (op->flags & kUnaryBits) ? load_numeric(s[index], op->flags) : s[index];
            if (!(op->flags & kUnaryBits)) {
                pushed.payload = static_cast<uint32_t>(load_int(s[index], *op));
                pushed.scope = kScopeLocal;
            }
            pushed.payload = static_cast<uint32_t>(int_operator(op->op, pushed.as_int(), op->k));
            s[top++] = pushed;
            call = &ops[op->after];
            goto call_common;
        }

    k_return: goto return_common;

    k_load_return: { // a number from a local slot of its own type, returned
            int32_t index = base + op->slot;
            if (!in_frame(index, top) || s[index].type != op->type || top >= room) goto decline;
            Value pushed = s[index];
            if (op->flags == 0) pushed.scope = kScopeLocal;
            else pushed = load_numeric(s[index], op->flags);
            s[top++] = pushed;
            goto return_common;
        }

    k_operator_return: { // an int operator, then the return of its result
            if (top < 3 || s[top - 1].type != kTypeInt || s[top - 2].type != kTypeInt) goto decline;
            int32_t r = int_operator(op->op, s[top - 2].as_int(), s[top - 1].as_int());
            --top;
            s[top - 1].payload = static_cast<uint32_t>(r);
            goto return_common;
        }

    k_arg_check: // that passes
    k_arg_check_line: {
            int32_t n = op->k;
            int32_t count_index = base - 1;
            if (!in_frame(count_index, top) || s[count_index].as_int() < n) goto decline;
            if (n <= 4) { // the types are in the record
                for (int32_t k = 0; k < n; ++k) {
                    int32_t index = base - 2 - k;
                    if (index >= 1 && s[index].type != static_cast<int32_t>((op->hash >> (8 * k)) & 0xFF)) goto decline;
                }
            } else {
                const uint8_t* types = code + op->at + 4;
                for (int32_t k = 0; k < n; ++k) {
                    int32_t index = base - 2 - k;
                    if (index >= 1 && s[index].type != types[k]) goto decline;
                }
            }
            if (op->kind != FastKind::ArgCheckLine) {
                ++i;
                TAVRIN_NEXT_RECORD();
            }
            if (always_read) { // the line mark goes on as its own record
                if constexpr (counted) vm_.instruction_budget += op->units - 1;
                ++i;
                TAVRIN_NEXT_RECORD();
            }
            line = op->k2;
            goto mark_line;
        }

    k_locals: { // numbers only: no heap object to make
            const uint8_t* types = code + op->at + 4;
            if (top + op->k >= room) goto decline;
            for (int32_t k = 0; k < op->k; ++k) s[top++] = Value{0, types[k], kScopeLocal, 0};
            ++i;
            TAVRIN_NEXT_RECORD();
        }

    k_pop:
            if (top < 2) goto decline;
            heap_.release(s[--top]);
            known_array = 0;
            i = op->next;
            TAVRIN_NEXT_RECORD();

    k_assign_local: { // an int operator into a local int slot from an int
            int32_t index = base + op->slot;
            if (top < 2 || !in_frame(index, top) || s[index].type != kTypeInt || s[top - 1].type != kTypeInt)
                goto decline;
            Value& var = s[index];
            Value& value = s[top - 1];
            var = Value{op->hash, kTypeInt, kScopeLocal, static_cast<uint32_t>(int_compound(op->op, var.as_int(), value.as_int()))};
            if (op->keep) value = var;
            else --top;
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_load_element: { // an int element of a local one-dimensional int array
            int32_t index = base + op->slot;
            if (top < 2 || !in_frame(index, top) || s[index].type != kTypeIntArray || s[top - 1].type != kTypeInt ||
                !one_dimensional(s[index].payload))
                goto decline;
            int32_t e = s[top - 1].as_int();
            if (static_cast<uint32_t>(e) >= known_length) goto decline;
            Value element{op->hash, kTypeInt, kScopeLocal, known_elements[e]};
            Value pushed = load_numeric(element, op->flags);
            known_elements[e] = element.payload;
            s[top - 1] = pushed; // the index (an int) gives way to the element
            ++i;
            TAVRIN_NEXT_RECORD();
        }

    k_assign_element: { // an int into an element of a local one-dimensional int array
            int32_t index = base + op->slot;
            if (top < 3 || !in_frame(index, top) || s[index].type != kTypeIntArray || s[top - 1].type != kTypeInt ||
                s[top - 2].type != kTypeInt || !one_dimensional(s[index].payload))
                goto decline;
            int32_t e = s[top - 1].as_int();
            if (static_cast<uint32_t>(e) >= known_length) goto decline;
            uint32_t& element = known_elements[e];
            element = static_cast<uint32_t>(int_compound(op->op, static_cast<int32_t>(element), s[top - 2].as_int()));
            --top; // the index
            s[top - 1] = Value{op->hash, kTypeInt, kScopeLocal, element};
            if (!op->keep) --top;
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_line_mark: { // outside the settings that force lines to count as read
            // (Anything else the general step's line mark learns to do, such as a debugger's
            // breakpoint check, must decline here too.)
            if (always_read) goto decline;
            line = op->k;
            goto mark_line;
        }
    mark_line: {
            f_->line = line;
            if (main_thread) {
                if (!marks_known) {
                    ReadMarkRecord* marks = vm_.objects.read_marks_of(*obj);
                    mark_bits = marks ? marks->bits.data() : nullptr;
                    mark_bytes = marks ? static_cast<uint32_t>(marks->bits.size()) : 0;
                    marks_known = true;
                }
                if (static_cast<uint32_t>(op->slot) < mark_bytes) {
                    uint8_t& byte = mark_bits[op->slot];
                    already_read = (byte & op->mask) != 0;
                    byte |= op->mask;
                } else if (t_.frame_index == 0) {
                    already_read = false;
                }
            }
            i = op->next;
            TAVRIN_NEXT_RECORD();
        }

    k_slow: goto decline;
        }

    call_common: { // of a function already found, in this object; `call` is the call's record
        uint32_t callee_ip = rd32(code + call->at + 6); // the cache lives in the code
        int32_t argc = call->k;
        uint32_t callee = call->memo_index;
        if (callee_ip == 0) goto call_declined; // not looked up yet: the general step looks it up
        if (callee_ip != call->memo_address) {
            callee = obj->contains(callee_ip) ? fc.at(callee_ip - obj->base) : kNoFastOp;
            if (callee == kNoFastOp) goto call_declined;
            call->memo_address = callee_ip;
            call->memo_index = callee;
        }
        if (top - 1 < argc || top >= room || t_.frame_index + 1 >= kMaxFrames) goto call_declined;
        {
            Frame& caller = *f_;
            caller.discard = call->keep;
            s[top++] = Value{0, kTypeInt, kScopeLocal, static_cast<uint32_t>(argc)};
            caller.ip = obj->base + call->at + 12;
            caller.top = top - (argc + 1);
            Frame& frame = t_.frames[++t_.frame_index];
            frame = Frame{};
            frame.top = frame.base = top;
            frame.ip = callee_ip;
            frame.line = caller.line;
            f_ = &frame;
            base = top;
            i = callee;
            TAVRIN_NEXT_RECORD();
        }
    call_declined:
        if (call == op) goto decline;
        // The instructions before the call are done: the call alone goes on as its own record.
        if constexpr (counted) vm_.instruction_budget += op->units - 1;
        i = op->after;
        TAVRIN_NEXT_RECORD();
    }

    return_common: { // to a caller in this object, without a return hook
        Frame& f = *f_;
        if (f.return_hook != 0 || t_.frame_index == 0) goto return_declined;
        Frame& caller = t_.frames[t_.frame_index - 1];
        if (caller.ip == 0 || !obj->contains(caller.ip) || top < caller.top || top >= room) goto return_declined;
        uint32_t back = fc.at(caller.ip - obj->base);
        if (back == kNoFastOp) goto return_declined;
        if (caller.discard) {
            for (int32_t k = top - 1; k >= caller.top; --k)
                if (is_reference_type(s[k].type)) heap_.release(s[k]);
        } else if (top == caller.top) {
            s[caller.top++] = Value::of_int(0);
        } else {
            Value result = s[top - 1];
            for (int32_t k = top - 2; k >= caller.top; --k)
                if (is_reference_type(s[k].type)) heap_.release(s[k]);
            s[caller.top++] = result;
        }
        known_array = 0;
        caller.discard = 0;
        --t_.frame_index;
        f_ = &caller;
        top = caller.top;
        base = caller.base;
        i = back;
        TAVRIN_NEXT_RECORD();
    }
    return_declined:
        if (op->kind == FastKind::Return) goto decline;
        // The instruction before the return is done: the return goes on as its own record.
        if constexpr (counted) vm_.instruction_budget += op->units - 1;
        i = i + 1;
        TAVRIN_NEXT_RECORD();

    decline:
        if constexpr (counted) vm_.instruction_budget += op->units;
    slow: __attribute__((unused));
        pc_ = ops[i].at;
        f_->top = top;
        if constexpr (counted) {
            if (vm_.instruction_budget <= 1) { // used up: the thread ends here
                spend_budget();
                return;
            }
            --vm_.instruction_budget;
        }
        step();
        if (attention_ || obj_ != obj || fc.spoiled || !fc.built_for(*obj)) return;
        i = fc.at(pc_);
        if (i == kNoFastOp) return; // between the form's instruction starts: the hot loop's
        s = stack();
        top = f_->top;
        base = f_->base;
        room = static_cast<int32_t>(t_.stack.size()) - 9;
        marks_known = false;
        always_read = !vm_.always_read.empty();
        known_array = 0;
    }
}
#undef TAVRIN_NEXT_RECORD

void ScriptEngine::run_slice(ScriptThread& t) {
    current = &t;
    Interpreter(*this, t).run();
}

} // namespace tavrin
