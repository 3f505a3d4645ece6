// Expressions: typing, conversions and the instructions of each operator.
#include <cstring>

#include "codegen_internal.h"
#include "common/crc32.h"
#include "platform/text_encoding.h"
#include "script/value.h"

namespace tavrin::compiler {
namespace {

// Any counts as a number here, so an untyped value passes every numeric check that uses this
// helper.
bool is_number(Type t) { return t == Type::Int || t == Type::Float || t == Type::Any; }

// Low offset of an assignment operator inside its group, for a target of type t.
std::optional<uint8_t> assign_offset(const std::string& op, Type t) {
    // One row per assignment operator: its low offset for an int target (i), float target (f) and
    // string target (s), with -1 where that operator does not exist for that type.
    struct Row {
        const char* op;
        int i, f, s;
    };
    static const Row kRows[] = {
        {"=", 0x00, 0x01, 0x02},   {"*=", 0x08, 0x09, -1},  {"/=", 0x10, 0x11, -1}, {"%=", 0x18, -1, -1},
        {"+=", 0x20, 0x21, 0x22},  {"-=", 0x28, 0x29, -1},  {"<<=", 0x30, -1, -1}, {">>=", 0x38, -1, -1},
        {"&=", 0x40, -1, -1},      {"^=", 0x48, -1, -1},    {"|=", 0x50, -1, -1},
    };
    // Arrays accept only plain '=', and their offset is the array type's own enum value rather
    // than a table entry.
    if (is_array(t)) {
        if (op == "=") return static_cast<uint8_t>(t);
        return std::nullopt;
    }
    // Picks the column by type: Float uses f, String uses s, and every other type, Any included,
    // uses i; for example '-=' on a float gives 0x29, while '%=' on a float hits -1 and returns
    // nullopt.
    for (const Row& r : kRows) {
        if (op != r.op) continue;
        int v = t == Type::Float ? r.f : t == Type::String ? r.s : r.i;
        if (v < 0) return std::nullopt;
        return static_cast<uint8_t>(v);
    }
    return std::nullopt;
}

// Operator table for binary_value: each operator's opcode for int, float and string operands,
// where 0 means that combination is rejected.
struct BinaryOps {
    const char* op;
    int i, f, s; // opcodes by operand kind; 0: not defined
};
// '&&' and '||' share one opcode for int and float operands, because binary_value emits both sides
// unconverted in that case.
const BinaryOps kBinary[] = {
    {"*", 0x0100, 0x0101, 0},      {"/", 0x0108, 0x0109, 0},      {"%", 0x0110, 0, 0},
    {"+", 0x0118, 0x0119, 0x011A}, {"-", 0x0120, 0x0121, 0},      {">>", 0x0128, 0, 0},
    {"<<", 0x0130, 0, 0},          {"<=", 0x0138, 0x0139, 0x013A}, {"<", 0x0140, 0x0141, 0x0142},
    {">=", 0x0148, 0x0149, 0x014A}, {">", 0x0150, 0x0151, 0x0152}, {"==", 0x0158, 0x0159, 0x015A},
    {"!=", 0x0160, 0x0161, 0x0162}, {"^", 0x0168, 0, 0},          {"&&", 0x0170, 0x0170, 0},
    {"||", 0x0178, 0x0178, 0},     {"&", 0x0180, 0, 0},           {"|", 0x0188, 0, 0},
};
// These comparisons store -1 for true; in a value they are turned into 1.
bool true_is_minus_one(int opcode) { return opcode == 0x0141 || opcode == 0x0148 || opcode == 0x0149; }
// Comparisons and the logical operators always yield Int, both in binary_value and in peek_type.
bool is_comparison(const std::string& op) {
    return op == "<" || op == "<=" || op == ">" || op == ">=" || op == "==" || op == "!=";
}

} // namespace

// =============================================================================================
// [SECTION] Text
// =============================================================================================

std::optional<std::string> Codegen::to_sjis(const std::string& utf8, SourcePos pos) {
    // Fast path: convert the whole string at once, and only on failure walk it character by
    // character to name the culprit.
    if (auto s = utf8_to_cp932(utf8)) return s;
    // Find the character that has no Shift-JIS form, to name it.
    for (size_t k = 0; k < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[k]);
        // Sequence length is taken from the UTF-8 lead byte, so each probe converts one whole
        // character.
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::string ch = utf8.substr(k, len);
        if (!utf8_to_cp932(ch)) {
            error(pos, "'" + ch + "' has no Shift-JIS form");
            return std::nullopt;
        }
        k += len;
    }
    // Reached when each character converts on its own but the whole string does not; the error
    // then names no character.
    error(pos, "text has no Shift-JIS form");
    return std::nullopt;
}

void Codegen::push_text(Op op, const std::string& utf8, SourcePos pos) {
    std::optional<std::string> s = to_sjis(utf8, pos);
    if (!s) return;
    // The byte length must stay below 0xFFFF, so 65534 bytes is the longest text accepted; longer
    // text is reported and nothing is emitted.
    if (s->size() >= 0xFFFF) {
        error(pos, "text is longer than 65534 bytes");
        return;
    }
    b_.text(op, *s);
}

// =============================================================================================
// [SECTION] Conversions and constants
// =============================================================================================

void Codegen::convert(Type from, Type to) {
    // Only the two number conversions emit code; equal types, Any and other pairs emit nothing, so
    // callers must have checked compatibility first.
    if (from == Type::Int && to == Type::Float) b_.op(Op::IntToFloat);
    else if (from == Type::Float && to == Type::Int) b_.op(Op::FloatToInt);
}

// Any fits every target and int and float fit each other; strings and arrays fit only their own
// type.
static bool assignable(Type from, Type to) {
    if (from == Type::Any || from == to) return true;
    return (from == Type::Int || from == Type::Float) && (to == Type::Int || to == Type::Float);
}

// An int literal wanted as float is pushed as a float constant directly, so `1` becomes 1.0f with
// no conversion instruction.
bool Codegen::expr_as(const Expr& e, Type to, const std::string& what) {
    // Literals of the other number type are converted here rather than at run time.
    if (to == Type::Float && e.kind == Expr::IntLit) {
        b_.push_float(static_cast<float>(e.int_value));
        return true;
    }
    // Emits the expression before checking; on a type mismatch its code is already emitted, but
    // the reported error fails the build.
    Type t = expr(e);
    if (t == Type::None) return false;
    if (!assignable(t, to)) {
        error(e.pos, a_type(t) + " cannot be used as " + what + ", which is " + a_type(to));
        return false;
    }
    convert(t, to);
    return true;
}

// Only a bare int literal or a negated one counts as constant; the negation goes through unsigned
// so negating INT32_MIN wraps to itself instead of overflowing.
std::optional<int32_t> Codegen::constant_int(const Expr& e) const {
    if (e.kind == Expr::IntLit) return e.int_value;
    if (e.kind == Expr::Unary && e.text == "-" && e.args[0]->kind == Expr::IntLit)
        return static_cast<int32_t>(0u - static_cast<uint32_t>(e.args[0]->int_value));
    return std::nullopt;
}

// =============================================================================================
// [SECTION] Expressions
// =============================================================================================

Type Codegen::expr(const Expr& e, bool want) {
    // When the value is not wanted, pops what was pushed (nothing is popped for None) and reports
    // None to the caller.
    auto drop = [&](Type t) {
        if (!want && t != Type::None) b_.op(Op::Pop);
        return want ? t : Type::None;
    };
    switch (e.kind) {
    case Expr::IntLit:
        // INT32_MIN is accepted only when written as the hex text 0x80000000; '-2147483648' never
        // reaches this check because the Unary case pushes a negated literal itself.
        if (e.int_value == INT32_MIN && e.text != "0x80000000" && e.text != "0X80000000")
            error(e.pos, "number does not fit in 32 bits");
        // The value is still pushed after an error so emission can continue; the reported error
        // already makes the build fail.
        b_.push_int(e.int_value);
        return drop(Type::Int);
    case Expr::FloatLit: b_.push_float(e.float_value); return drop(Type::Float);
    case Expr::StrLit: push_text(Op::PushString, e.text, e.pos); return drop(Type::String);
    case Expr::HashOf: {
        uint32_t h;
        // A name with a group is hashed as "$" plus the name, the same form call() uses for calls
        // into other objects; otherwise the resolved function's hashed() form is used.
        if (e.text.find('@') != std::string::npos) {
            h = crc32("$" + e.text);
        } else if (const Function* f = find_function(e.text, e.pos, true)) {
            h = crc32(f->hashed());
        } else {
            error(e.pos, "unknown function '" + e.text + "' (write its group, as in &" + e.text + "@GLOBAL)");
            return Type::None;
        }
        b_.push_int(static_cast<int32_t>(h));
        return drop(Type::Int);
    }
    case Expr::Var: {
        std::optional<VarSlot> v = resolve(e.var, e.pos);
        if (!v) return Type::None;
        // The variable's scope and type travel in the instruction flags alongside its hash and
        // slot.
        b_.var(static_cast<uint16_t>(Op::Load), make_var_flags(v->scope, static_cast<int>(v->type)), v->hash, v->slot);
        return drop(v->type);
    }
    case Expr::Index: {
        std::optional<VarSlot> v = resolve(e.var, e.pos);
        if (!v) return Type::None;
        if (!is_array(v->type)) {
            error(e.pos, "'" + e.var.bare + "' is not an array (array names end in '#', '%#' or '$#')");
            return Type::None;
        }
        // Every index is emitted as an int before the load, and the index count goes into the
        // flags so the instruction knows how many to consume.
        for (const ExprPtr& i : e.args)
            if (!expr_as(*i, Type::Int, "an index")) return Type::None;
        Type el = element_of(v->type);
        b_.var(static_cast<uint16_t>(Op::LoadElement),
               make_var_flags(v->scope, static_cast<int>(el), static_cast<int>(e.args.size())), v->hash, v->slot);
        return drop(el);
    }
    case Expr::Cast: {
        // Any cast text other than "int" is treated as float.
        Type to = e.text == "int" ? Type::Int : Type::Float;
        Type t = expr(*e.args[0]);
        if (t == Type::None) return Type::None;
        // Any passes as a number here, so an untyped value can be cast.
        if (!is_number(t)) {
            error(e.pos, std::string(e.text) + "() needs a number, not " + a_type(t) +
                             (t == Type::String ? " (use atoi for text)" : ""));
            return Type::None;
        }
        convert(t, to);
        return drop(to);
    }
    case Expr::Unary: {
        const Expr& x = *e.args[0];
        // Folds a negated int literal into one constant, wrapping through unsigned so -2147483648
        // is pushed without overflow.
        if (e.text == "-" && x.kind == Expr::IntLit) {
            b_.push_int(static_cast<int32_t>(0u - static_cast<uint32_t>(x.int_value)));
            return drop(Type::Int);
        }
        if (e.text == "-" && x.kind == Expr::FloatLit) {
            b_.push_float(-x.float_value);
            return drop(Type::Float);
        }
        // On a plain variable the operator travels in the load instruction itself.
        if (x.kind == Expr::Var && e.text != "+") {
            std::optional<VarSlot> v = resolve(x.var, x.pos);
            if (!v) return Type::None;
            // Operator code carried in the load flags: 1 for '-', 2 for '!', 3 for the remaining
            // operator.
            int unary = e.text == "-" ? 1 : e.text == "!" ? 2 : 3;
            // Int variables take any of the three; float variables only '-'; every other case
            // falls through to the general path below.
            if (v->type == Type::Int || (v->type == Type::Float && unary == 1)) {
                b_.var(static_cast<uint16_t>(Op::Load), make_var_flags(v->scope, static_cast<int>(v->type), 0, 0, unary),
                       v->hash, v->slot);
                return drop(v->type);
            }
        }
        Type t = expr(x);
        if (t == Type::None) return Type::None;
        // An untyped operand is treated as Int, so '!' and the bitwise operator accept it.
        if (t == Type::Any) t = Type::Int;
        if (e.text == "-" || e.text == "+") {
            if (!is_number(t)) {
                error(e.pos, "unary '" + e.text + "' needs a number, not " + a_type(t));
                return Type::None;
            }
            if (e.text == "-") b_.op(t == Type::Float ? Op::NegFloat : Op::NegInt);
            else b_.op(t == Type::Float ? Op::PlusFloat : Op::PlusInt);
            return drop(t);
        }
        // '!' and the remaining non-arithmetic operator need an int operand.
        if (t != Type::Int) {
            error(e.pos, "'" + e.text + "' needs an int, not " + a_type(t));
            return Type::None;
        }
        b_.op(e.text == "!" ? Op::LogicalNot : Op::BitNot);
        return drop(Type::Int);
    }
    // In value context comparisons are normalized so true is always 1.
    case Expr::Binary: return drop(binary_value(e, true));
    // Assignment, increment and call handle `want` themselves, since each has a distinct keep or
    // pop form.
    case Expr::Assign: return assign(e, want);
    case Expr::IncDec: return incdec(e, want);
    case Expr::Call: return call(e, want);
    }
    // Only reached for an Expr kind with no case above.
    return Type::None;
}

// A binary operator; `normalize`: comparisons leave 1 for true (branches accept -1 too).
Type Codegen::binary_value(const Expr& e, bool normalize) {
    const Expr& l = *e.args[0];
    const Expr& r = *e.args[1];
    const BinaryOps* ops = nullptr;
    // Linear scan over the table; each operator text appears once, so at most one row matches.
    for (const BinaryOps& o : kBinary)
        if (e.text == o.op) ops = &o;
    // An operator missing from the table yields None without any report.
    if (!ops) return Type::None;

    // Types first (without emitting), to place conversions where the two sides meet.
    Type lt = peek_type(l), rt = peek_type(r);
    if (lt == Type::None || rt == Type::None) {
        // Emitting both sides lets each report its own error; the emitted code is irrelevant
        // because the build already fails.
        expr(l), expr(r); // report what is wrong inside
        return Type::None;
    }
    // Untyped operands are combined as ints, so Any + Any uses the int opcode.
    if (lt == Type::Any) lt = Type::Int;
    if (rt == Type::Any) rt = Type::Int;

    // Equality between two arrays of the same type picks an opcode from the array type's enum
    // value: base plus the type's value minus 3.
    if ((e.text == "==" || e.text == "!=") && is_array(lt) && lt == rt) {
        expr(l), expr(r);
        int base = e.text == "==" ? 0x015B : 0x0163;
        b_.op(static_cast<uint16_t>(base + static_cast<int>(lt) - 3));
        return Type::Int;
    }
    int opcode = 0;
    Type operands = Type::Int;
    // Column choice: two strings use s when defined; two ints use i; any other number mix uses f,
    // e.g. int + float gives 0x0119 and both sides are converted to float.
    if (lt == Type::String && rt == Type::String && ops->s) {
        opcode = ops->s, operands = Type::String;
    } else if (lt == Type::Int && rt == Type::Int) {
        opcode = ops->i;
    } else if (is_number(lt) && is_number(rt) && ops->f) {
        opcode = ops->f, operands = Type::Float;
    }
    // For example int % float finds f == 0 and lands here with the hint that the operator needs
    // ints.
    if (!opcode) {
        std::string why = std::string("'") + e.text + "' cannot combine " + a_type(lt) + " and " + a_type(rt);
        if (lt == Type::String || rt == Type::String) {
            if (e.text == "+") why += " (use itoa$ to turn a number into text)";
        } else if (!ops->f) {
            why += " (it needs ints; use int() to convert)";
        }
        error(e.pos, why);
        return Type::None;
    }
    // Logical operators on floats keep each side in its own type, since their opcode is the same
    // for both.
    if (operands == Type::Float && (e.text == "&&" || e.text == "||")) operands = Type::Any; // no conversion needed
    // The results of expr_as are ignored because peek_type already agreed on the types; any error
    // it does find is still reported.
    expr_as(l, operands == Type::Any ? lt : operands, "an operand");
    expr_as(r, operands == Type::Any ? rt : operands, "an operand");
    b_.op(static_cast<uint16_t>(opcode));
    // Float '<' and int or float '>=' leave -1 for true; a NegInt turns that into 1 when a value
    // is needed.
    if (normalize && true_is_minus_one(opcode)) b_.op(Op::NegInt);
    // Comparisons and logical operators give Int, and the unconverted logical case (Any) is
    // reported as Int as well.
    if (is_comparison(e.text) || e.text == "&&" || e.text == "||") return Type::Int;
    return operands == Type::Any ? Type::Int : operands;
}

void Codegen::branch(const Expr& e, CodeBuilder::Label target, bool jump_if) {
    // A '!' on an int expression is compiled by flipping the jump sense instead of emitting
    // LogicalNot; plain variables are excluded because the load instruction carries '!' itself.
    if (e.kind == Expr::Unary && e.text == "!" && !(e.args[0]->kind == Expr::Var)) {
        Type t = peek_type(*e.args[0]);
        if (t == Type::Int || t == Type::Any) {
            branch(*e.args[0], target, !jump_if);
            return;
        }
    }
    // Binary conditions skip normalization, since the jumps accept -1 as true.
    Type t = e.kind == Expr::Binary ? binary_value(e, false) : expr(e);
    if (t == Type::None) return;
    // The array check comes after emission; the reported error fails the build either way.
    if (is_array(t)) {
        error(e.pos, "an array is not a condition");
        return;
    }
    b_.jump(jump_if ? Op::JumpIfTrue : Op::JumpIfFalse, target);
}

// =============================================================================================
// [SECTION] Types without code
// =============================================================================================

// The type an expression will have, computed without emitting or reporting anything; None
// when it has an error (emitting it then reports the error).
Type Codegen::peek_type(const Expr& e) {
    switch (e.kind) {
    case Expr::IntLit:
    case Expr::HashOf: return Type::Int;
    case Expr::FloatLit: return Type::Float;
    case Expr::StrLit: return Type::String;
    case Expr::Var:
        // A '_' variable that is not a declared local has no type yet; emitting it lets resolve
        // report the error.
        if (e.var.sigil == '_' && !locals_.count(e.var.bare)) return Type::None;
        return e.var.type;
    // An index expression has its array's element type, or None when the name is not an array.
    case Expr::Index: return is_array(e.var.type) ? element_of(e.var.type) : Type::None;
    case Expr::Cast: return e.text == "int" ? Type::Int : Type::Float;
    case Expr::Unary: {
        Type t = peek_type(*e.args[0]);
        if (t == Type::Any) return Type::Int;
        // Unary '+' and '-' keep the operand's number type; the other operators need Int.
        if (e.text == "-" || e.text == "+") return is_number(t) ? t : Type::None;
        return t == Type::Int ? Type::Int : Type::None;
    }
    case Expr::Binary: {
        Type l = peek_type(*e.args[0]), r = peek_type(*e.args[1]);
        if (l == Type::None || r == Type::None) return Type::None;
        if (is_comparison(e.text) || e.text == "&&" || e.text == "||") return Type::Int;
        // Text combines only as string + string; any other operator or a string mixed with another
        // type is None.
        if (l == Type::String || r == Type::String) return l == r && e.text == "+" ? Type::String : Type::None;
        if (is_array(l) || is_array(r)) return Type::None;
        if (l == Type::Float || r == Type::Float) return Type::Float;
        return Type::Int;
    }
    case Expr::Assign:
    case Expr::IncDec: {
        const Expr& t = *e.args[0];
        // The type of an assignment or increment is the target's declared type, or its element
        // type for an indexed target.
        return t.kind == Expr::Index ? (is_array(t.var.type) ? element_of(t.var.type) : Type::None) : t.var.type;
    }
    case Expr::Call: {
        std::string name = e.text;
        // Ungrouped names look first at this program's functions and then the system calls;
        // grouped names take their type from the name's suffix before '@'.
        if (name.find('@') == std::string::npos) {
            // Takes the first function with a matching name, whatever its group.
            for (const Function& f : program_.functions)
                if (f.name == name) return f.result;
            if (const SysSignature* s = find_syscall(name)) return s->result;
            return Type::None;
        }
        return type_of_suffix(name.substr(0, name.find('@')));
    }
    }
    return Type::None;
}

// =============================================================================================
// [SECTION] Assignment, increment and decrement
// =============================================================================================

Type Codegen::assign(const Expr& e, bool want) {
    const Expr& target = *e.args[0];
    const Expr& value = *e.args[1];
    std::optional<VarSlot> v = resolve(target.var, target.pos);
    if (!v) return Type::None;
    // Indexed targets assign into one element, whose type decides which operators are allowed.
    bool element = target.kind == Expr::Index;
    Type t = v->type;
    if (element) {
        if (!is_array(t)) {
            error(target.pos, "'" + target.var.bare + "' is not an array (array names end in '#', '%#' or '$#')");
            return Type::None;
        }
        t = element_of(t);
    }
    // The offset is added to a group base below, so a missing offset means the operator has no
    // form for this type.
    std::optional<uint8_t> offset = assign_offset(e.text, t);
    if (!offset) {
        error(e.pos, "'" + e.text + "' cannot be used on " + a_type(t) + " ('" + target.var.bare + "')");
        return Type::None;
    }
    // The value is pushed first, then the indices, and then one instruction consumes them all.
    if (!expr_as(value, t, "'" + target.var.bare + "'")) return Type::None;
    if (element) {
        for (const ExprPtr& i : target.args)
            if (!expr_as(*i, Type::Int, "an index")) return Type::None;
        // `want` picks the group that leaves the assigned value on the stack or the one that drops
        // it; for example float element '+=' kept emits kAssignElementKeep + 0x21.
        uint16_t group = want ? kAssignElementKeep : kAssignElementPop;
        b_.var(static_cast<uint16_t>(group + *offset),
               make_var_flags(v->scope, static_cast<int>(t), static_cast<int>(target.args.size())), v->hash, v->slot);
    } else {
        uint16_t group = want ? kAssignVarKeep : kAssignVarPop;
        b_.var(static_cast<uint16_t>(group + *offset), make_var_flags(v->scope, static_cast<int>(t)), v->hash, v->slot);
    }
    return want ? t : Type::None;
}

Type Codegen::incdec(const Expr& e, bool want) {
    const Expr& target = *e.args[0];
    std::optional<VarSlot> v = resolve(target.var, target.pos);
    if (!v) return Type::None;
    bool element = target.kind == Expr::Index;
    Type t = v->type;
    if (element) {
        if (!is_array(t)) {
            error(target.pos, "'" + target.var.bare + "' is not an array");
            return Type::None;
        }
        t = element_of(t);
    }
    if (t != Type::Int && t != Type::Float) {
        error(e.pos, "'" + e.text + "' needs an int or float, not " + a_type(t));
        return Type::None;
    }
    bool inc = e.text == "++";
    // A scalar ++ or -- used as a statement compiles as '+= 1' or '-= 1': 0x20 and 0x28 are those
    // rows of the assignment table, plus 1 for float.
    if (!element && !want) {
        // As a statement: add or subtract one in place.
        if (t == Type::Int) b_.push_int(1);
        else b_.push_float(1.0f);
        uint8_t offset = static_cast<uint8_t>((inc ? 0x20 : 0x28) + (t == Type::Float ? 1 : 0));
        b_.var(static_cast<uint16_t>(kAssignVarPop + offset), make_var_flags(v->scope, static_cast<int>(t)), v->hash,
               v->slot);
        return Type::None;
    }
    // Modifier in the load flags: prefix ++ is 1, prefix -- 2, postfix ++ 3, postfix -- 4, so the
    // load both changes the variable and yields the value before or after.
    int modifier = e.prefix ? (inc ? 1 : 2) : (inc ? 3 : 4);
    if (element) {
        for (const ExprPtr& i : target.args)
            if (!expr_as(*i, Type::Int, "an index")) return Type::None;
        b_.var(static_cast<uint16_t>(Op::LoadElement),
               make_var_flags(v->scope, static_cast<int>(t), static_cast<int>(target.args.size()), modifier), v->hash,
               v->slot);
    } else {
        b_.var(static_cast<uint16_t>(Op::Load), make_var_flags(v->scope, static_cast<int>(t), 0, modifier), v->hash,
               v->slot);
    }
    // Element forms and wanted values go through the modifying load, so an unwanted result is
    // popped here.
    if (!want) b_.op(Op::Pop);
    return want ? t : Type::None;
}

// =============================================================================================
// [SECTION] Calls
// =============================================================================================

// Arguments are pushed last first, so the first argument ends on top, as both script functions
// and system calls take them.
Type Codegen::call(const Expr& e, bool want) {
    const std::string& name = e.text;
    bool grouped = name.find('@') != std::string::npos;
    // The argument count must fit the 16-bit operand of call instructions.
    if (e.args.size() > 0xFFFF) {
        error(e.pos, "too many arguments");
        return Type::None;
    }
    // The first lookup reports errors; the second, silent one checks whether any script function
    // has that name at all before system calls are tried.
    const Function* f = find_function(name, e.pos, true);
    if (!f && !grouped && find_function(name, e.pos, false) == nullptr) {
        // Not a script function of this file: a system call?
        if (const SysSignature* sig = find_syscall(name)) {
            size_t n = e.args.size();
            // Fails on too few arguments, or too many unless the call is variadic; e.g. required 1
            // with 3 params expects "1 to 3".
            if (n < sig->required || (!sig->variadic && n > sig->params.size())) {
                std::string expected = sig->variadic ? "at least " + std::to_string(sig->required)
                                       : sig->required == sig->params.size()
                                           ? std::to_string(sig->required)
                                           : std::to_string(sig->required) + " to " + std::to_string(sig->params.size());
                error(e.pos, "'" + name + "' takes " + expected + " argument" + (expected == "1" ? "" : "s") + ", not " +
                                 std::to_string(n));
                return Type::None;
            }
            // Arguments go last first, so the first argument ends on top.
            for (size_t k = n; k-- > 0;) {
                // Arguments past the declared parameters of a variadic call are untyped and are
                // emitted in their own type.
                Type want_type = k < sig->params.size() ? sig->params[k] : Type::Any;
                std::string what = "argument " + std::to_string(k + 1) + " of '" + name + "'";
                if (want_type == Type::Any) {
                    if (expr(*e.args[k]) == Type::None) return Type::None;
                } else if (!expr_as(*e.args[k], want_type, what)) {
                    return Type::None;
                }
            }
            // The first flag tells the instruction to discard the result when the value is not
            // wanted.
            b_.sys(!want, sig->hash, static_cast<uint16_t>(n));
            return want ? sig->result : Type::None;
        }
        // An ungrouped name that is neither a script function nor a system call is unknown;
        // grouped names fall through to the unchecked call below.
        if (!grouped) {
            error(e.pos, "unknown function '" + name + "' (a function of another object needs its group, as in " +
                             name + "@GLOBAL, or an 'extern func' declaration)");
            return Type::None;
        }
    }
    if (e.args.size() > 0xFFFF) {
        error(e.pos, "too many arguments");
        return Type::None;
    }
    if (f) {
        // Script functions need an exact argument count, with no optional or variadic parameters.
        if (e.args.size() != f->params.size()) {
            error(e.pos, "'" + f->name + "' takes " + std::to_string(f->params.size()) + " argument" +
                             (f->params.size() == 1 ? "" : "s") + ", not " + std::to_string(e.args.size()));
            return Type::None;
        }
        for (size_t k = e.args.size(); k-- > 0;)
            if (!expr_as(*e.args[k], f->params[k].name.type,
                         "argument " + std::to_string(k + 1) + " of '" + f->name + "'"))
                return Type::None;
        // The callee is named by the hash of its hashed() form, the same value &name pushes.
        b_.call(!want, crc32(f->hashed()), static_cast<uint16_t>(e.args.size()));
        return want ? f->result : Type::None;
    }
    // A function of another object, named with its group: unchecked.
    for (size_t k = e.args.size(); k-- > 0;)
        if (expr(*e.args[k]) == Type::None) return Type::None;
    // Calls into other objects hash "$" plus the grouped name, matching the &name@group form in
    // expr().
    b_.call(!want, crc32("$" + name), static_cast<uint16_t>(e.args.size()));
    // The result type comes only from the name's suffix, since the callee's signature is not known
    // here.
    return want ? type_of_suffix(name.substr(0, name.find('@'))) : Type::None;
}

} // namespace tavrin::compiler
