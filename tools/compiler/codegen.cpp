/*
 * Turns a parsed Program into bytecode through a CodeBuilder. run first checks every function's
 * crc32 hash for clashes and double definitions and finds the entry function, then emits each
 * defined function in program order. Control flow becomes labels created up front, jumped to, and
 * bound later. Variables resolve to a scope, a crc32 hash and a slot. Per-function state (fn_,
 * locals_, loops_ of break and continue targets, finally_depth_, last_line_) is reset by
 * function(), while hints_ and max_line_ carry across the whole program; expressions go through
 * expr, expr_as, branch and constant_int.
 */
#include <algorithm>
#include <set>

#include "codegen_internal.h"
#include "common/crc32.h"
#include "script/value.h"

namespace tavrin::compiler {

// A fresh Codegen is built for each call. The result is true only when diags holds no diagnostic
// at all, so errors recorded there before this call also make it false.
bool generate(const Program& program, const CodegenOptions& options, Diagnostics& diags, CodeBuilder& out,
              uint32_t& line_marks) {
    return Codegen(program, options, diags, out).run(line_marks);
}

// =============================================================================================
// [SECTION] Functions
// =============================================================================================

bool Codegen::run(uint32_t& line_marks) {
    // One definition per decorated name, and no two names with one hash.
    std::map<uint32_t, const Function*> seen;
    // First pass: seen is keyed by the crc32 of "$name@group". A second entry with a different
    // decorated name is a hash clash, two definitions are an error, and a definition that follows
    // an external declaration takes its place.
    const Function* entry = nullptr;
    for (const Function& f : program_.functions) {
        uint32_t h = crc32(f.hashed());
        auto [it, fresh] = seen.emplace(h, &f);
        if (!fresh) {
            const Function& other = *it->second;
            if (other.hashed() != f.hashed())
                error(f.pos, "function '" + f.hashed() + "' has the same hash as '" + other.hashed() + "'");
            else if (!f.external && !other.external)
                error(f.pos, "function '" + f.hashed() + "' is defined twice (first at line " +
                                 std::to_string(other.pos.line) + ")");
            else if (!f.external)
                it->second = &f;
        }
        // Only one function may be marked entry; each further one is reported against the first.
        if (f.entry) {
            if (entry) error(f.pos, "a second entry function (the first is '" + entry->name + "')");
            entry = &f;
        }
    }
    // Second pass: external declarations emit nothing, and emission stops once diags is full.
    for (const Function& f : program_.functions) {
        if (diags_.full()) break;
        if (!f.external) function(f);
    }
    // One more than the highest line marked anywhere, or 0 when none was: a highest mark of 120
    // gives 121.
    line_marks = max_line_ ? max_line_ + 1 : 0;
    return !diags_.any();
}

// Walks the whole body tree before any code is emitted, so all locals of a function share one flat
// slot space numbered in declaration order whatever block they sit in. The same name declared in
// two separate blocks is therefore an error.
void Codegen::collect_locals(const std::vector<StmtPtr>& body, std::vector<uint8_t>& types) {
    for (const StmtPtr& s : body) {
        if (!s) continue;
        if (s->kind == Stmt::VarDecl) {
            for (const Stmt::Decl& d : s->decls) {
                if (locals_.count(d.name.bare)) {
                    error(d.pos, "local '" + d.name.bare + "' is declared twice");
                    continue;
                }
                // Capped so the slot index still fits the int16_t slot.
                if (types.size() >= 0x7FFF) {
                    error(d.pos, "too many locals in one function");
                    continue;
                }
                locals_[d.name.bare] = {static_cast<int16_t>(types.size()), d.name.type};
                types.push_back(static_cast<uint8_t>(d.name.type));
            }
        }
        collect_locals(s->body, types);
        collect_locals(s->other, types);
        for (const SwitchArm& arm : s->arms) collect_locals(arm.body, types);
        for (const Handler& h : s->handlers) collect_locals(h.body, types);
    }
}

// Clears the per-function state that the previous function left behind, then opens the function
// under the hash of its decorated name.
void Codegen::function(const Function& f) {
    fn_ = &f;
    locals_.clear();
    loops_.clear();
    finally_depth_ = 0;
    last_line_ = -1;
    b_.function(crc32(f.hashed()));
    if (f.entry) b_.entry();

    // Parameters sit below the frame base: argument k at slot -2 - k.
    std::vector<uint8_t> param_types;
    // Argument k gets slot -2 - k: the first is -2, the third -4. A repeated name is reported but
    // still takes the later slot. Indexes 0 to 1000 are accepted, so at most 1001 parameters.
    for (size_t k = 0; k < f.params.size(); ++k) {
        const Param& p = f.params[k];
        if (locals_.count(p.name.bare)) error(p.pos, "parameter '" + p.name.bare + "' is named twice");
        if (k > 1000) {
            error(p.pos, "too many parameters");
            break;
        }
        locals_[p.name.bare] = {static_cast<int16_t>(-2 - static_cast<int>(k)), p.name.type};
        param_types.push_back(static_cast<uint8_t>(p.name.type));
    }
    std::vector<uint8_t> local_types;
    collect_locals(f.body, local_types);
    // The type lists are emitted only when non-empty: ArgCheck with one byte per parameter, Locals
    // with one per collected local.
    if (!param_types.empty()) b_.types(Op::ArgCheck, param_types);
    if (!local_types.empty()) b_.types(Op::Locals, local_types);

    statements(f.body);
    // Only the last top-level statement is checked. Any other path that reaches the end gets a
    // default result, and array results get int 0.
    bool ends_in_return = !f.body.empty() && f.body.back() && f.body.back()->kind == Stmt::Return;
    if (!ends_in_return) {
        push_default(is_array(f.result) ? Type::Int : f.result);
        b_.op(Op::Return);
    }
    fn_ = nullptr;
}

// Any, None and the array types all fall to the int 0 default.
void Codegen::push_default(Type t) {
    switch (t) {
    case Type::Float: b_.push_float(0.0f); break;
    case Type::String: b_.push_string(""); break;
    default: b_.push_int(0); break;
    }
}

void Codegen::line_mark(int line) {
    // Lines outside 1..65535 cannot be stored in the uint16_t operand. A repeat of last_line_ is
    // dropped, and setting last_line_ to -1 elsewhere forces the next mark to be emitted.
    if (line <= 0 || line > 0xFFFF || line == last_line_) return;
    last_line_ = line;
    b_.line(static_cast<uint16_t>(line));
    max_line_ = std::max<uint32_t>(max_line_, static_cast<uint32_t>(line));
}

std::optional<VarSlot> Codegen::resolve(const VarName& v, SourcePos pos) {
    VarSlot s;
    s.type = v.type;
    // The sigil alone picks the scope: '#' persistent, '@' global, '%' thread, anything else
    // local.
    switch (v.sigil) {
    case '#': s.scope = kScopePersistent; break;
    case '@': s.scope = kScopeGlobal; break;
    case '%': s.scope = kScopeThread; break;
    default: s.scope = kScopeLocal; break;
    }
    // Locals carry no group and must have been collected by collect_locals. Their hash is taken
    // from the bare name only.
    if (s.scope == kScopeLocal) {
        if (!v.group.empty()) {
            error(pos, "a local variable has no group: '" + v.bare + "@" + v.group + "'");
            return std::nullopt;
        }
        auto it = locals_.find(v.bare);
        if (it == locals_.end()) {
            error(pos, "unknown local variable '" + v.bare + "' (declare it with 'var " + v.bare + ";')");
            return std::nullopt;
        }
        s.slot = it->second.slot;
        s.hash = crc32(v.bare);
        return s;
    }
    // Other scopes hash "bare@group", with the group defaulting to GLOBAL.
    std::string full = v.hashed();
    s.hash = crc32(full);
    // Scopes numbered at or below kScopeGlobal get a hint slot, numbered in first-use order.
    // hints_ is never cleared between functions, so a name keeps its slot program-wide; from
    // 0x7FFF names on, all share slot 0x7FFF.
    if (s.scope <= kScopeGlobal) {
        auto& hints = hints_[s.scope];
        auto it = hints.find(full);
        if (it == hints.end()) {
            int16_t next = static_cast<int16_t>(std::min<size_t>(hints.size(), 0x7FFF));
            it = hints.emplace(full, next).first;
        }
        s.slot = it->second;
    }
    return s;
}

// "name@group" must match both parts exactly. A bare name resolves only when every function of
// that name is in one group. An ambiguous name returns nullptr, and the error is reported only
// when report is set.
const Function* Codegen::find_function(const std::string& name, SourcePos pos, bool report) {
    size_t at = name.find('@');
    std::string bare = name.substr(0, at);
    const Function* found = nullptr;
    for (const Function& f : program_.functions) {
        if (f.name != bare) continue;
        if (at != std::string::npos) {
            if (f.group == name.substr(at + 1)) return &f;
            continue;
        }
        if (found && found->group != f.group) {
            if (report) error(pos, "'" + bare + "' is defined in the groups " + found->group + " and " + f.group +
                                       ": write the group, as in " + bare + "@" + f.group);
            return nullptr;
        }
        found = &f;
    }
    return found;
}

// =============================================================================================
// [SECTION] Statements
// =============================================================================================

void Codegen::statements(const std::vector<StmtPtr>& body) {
    // Stops emitting as soon as diags is full, so a flood of errors does not keep generating code.
    for (const StmtPtr& s : body) {
        if (diags_.full()) return;
        if (s) statement(*s);
    }
}

void Codegen::statement(const Stmt& s) {
    // Story, Block and VarDecl are left out here: a block's statements mark their own lines, and a
    // declaration marks its line only when it has an initialiser.
    if (options_.statement_line_marks && s.kind != Stmt::Story && s.kind != Stmt::Block &&
        s.kind != Stmt::VarDecl)
        line_mark(s.pos.line);
    switch (s.kind) {
    case Stmt::Block: statements(s.body); break;
    case Stmt::ExprStmt: expr(*s.expr, false); break;
    case Stmt::VarDecl:
        // Only declarations with an initialiser emit code. The value is converted to the
        // variable's type, then stored with the pop variant for that type: a string (type 2) uses
        // kAssignVarPop + 2.
        for (const Stmt::Decl& d : s.decls) {
            if (!d.init) continue;
            if (options_.statement_line_marks) line_mark(d.pos.line);
            Expr target;
            target.kind = Expr::Var;
            target.pos = d.pos;
            target.var = d.name;
            std::optional<VarSlot> v = resolve(d.name, d.pos);
            if (!v) continue;
            if (!expr_as(*d.init, v->type, "local '" + d.name.bare + "'")) continue;
            b_.var(static_cast<uint16_t>(kAssignVarPop + static_cast<int>(v->type)),
                   make_var_flags(v->scope, static_cast<int>(v->type)), v->hash, v->slot);
        }
        break;
    // branch jumps to otherwise when the condition is false. Without an else, otherwise is simply
    // the end.
    case Stmt::If: {
        auto otherwise = b_.new_label();
        branch(*s.expr, otherwise, false);
        statements(s.body);
        if (s.other.empty()) {
            b_.bind(otherwise);
        } else {
            auto end = b_.new_label();
            b_.jump(Op::Jump, end);
            b_.bind(otherwise);
            statements(s.other);
            b_.bind(end);
        }
        // The code after an if is reached from more than one path, so the next statement must mark
        // its line again.
        last_line_ = -1;
        break;
    }
    // The test sits at the top. break goes to end and continue to top, where the condition is
    // tested again.
    case Stmt::While: {
        auto top = b_.new_label(), end = b_.new_label();
        b_.bind(top);
        loop_head(s);
        branch(*s.expr, end, false);
        loops_.push_back({end, top});
        statements(s.body);
        loops_.pop_back();
        b_.jump(Op::Jump, top);
        b_.bind(end);
        last_line_ = -1;
        break;
    }
    // continue goes to next, where the test is; branch with true jumps back to top while the
    // condition holds.
    case Stmt::DoWhile: {
        auto top = b_.new_label(), next = b_.new_label(), end = b_.new_label();
        b_.bind(top);
        loop_head(s);
        loops_.push_back({end, next});
        statements(s.body);
        loops_.pop_back();
        b_.bind(next);
        branch(*s.expr, top, true);
        b_.bind(end);
        last_line_ = -1;
        break;
    }
    // init runs once before top. continue goes to next so the step still runs. With no condition,
    // the loop only ends through break.
    case Stmt::For: {
        auto top = b_.new_label(), next = b_.new_label(), end = b_.new_label();
        if (s.init) expr(*s.init, false);
        b_.bind(top);
        loop_head(s);
        if (s.expr) branch(*s.expr, end, false);
        loops_.push_back({end, next});
        statements(s.body);
        loops_.pop_back();
        b_.bind(next);
        if (s.step) expr(*s.step, false);
        b_.jump(Op::Jump, top);
        b_.bind(end);
        last_line_ = -1;
        break;
    }
    // The innermost entry may be a switch, and break then leaves the switch.
    case Stmt::Break:
        if (loops_.empty()) error(s.pos, "'break' outside a loop or switch");
        else b_.jump(Op::Jump, loops_.back().break_to);
        break;
    case Stmt::Continue: {
        // Switch entries carry continue_to -1 and are passed over, so continue reaches the nearest
        // enclosing loop.
        auto it = std::find_if(loops_.rbegin(), loops_.rend(), [](const Loop& l) { return l.continue_to >= 0; });
        if (it == loops_.rend()) error(s.pos, "'continue' outside a loop");
        else b_.jump(Op::Jump, it->continue_to);
        break;
    }
    // In a finally hook the result is already on the stack, so a return there is rejected. A value
    // is converted to the declared result type. A bare return pushes the default, except for array
    // results, which need a value.
    case Stmt::Return:
        if (finally_depth_ > 0) {
            error(s.pos, "'return' inside 'finally': the function is already returning");
            break;
        }
        if (s.expr) {
            if (!expr_as(*s.expr, fn_->result, "the result of '" + fn_->name + "'")) break;
        } else if (is_array(fn_->result)) {
            error(s.pos, "'" + fn_->name + "' returns an array: 'return' needs a value");
            break;
        } else {
            push_default(fn_->result);
        }
        b_.op(Op::Return);
        break;
    case Stmt::Switch: switch_statement(s); break;
    case Stmt::Story: story(s); break;
    case Stmt::Interruptible: interruptible(s); break;
    // ArmBlockEnd is handed the end label, which skip_block later jumps to.
    case Stmt::SkipBlock: {
        auto end = b_.new_label();
        b_.jump(Op::ArmBlockEnd, end);
        statements(s.body);
        b_.bind(end);
        last_line_ = -1;
        break;
    }
    case Stmt::SkipToEnd: b_.op(Op::SkipToBlockEnd); break;
    // ArmReturnHook registers the hook, and ordinary flow jumps over its body. loops_ is swapped
    // out so break and continue in the hook cannot reach loops outside it, and finally_depth_
    // makes return an error there.
    case Stmt::Finally: {
        // The hook runs when the function returns, with the result already on the stack; its
        // own return then hands that result back.
        auto hook = b_.new_label(), after = b_.new_label();
        b_.jump(Op::ArmReturnHook, hook);
        b_.jump(Op::Jump, after);
        b_.bind(hook);
        last_line_ = -1;
        std::vector<Loop> outer;
        outer.swap(loops_);
        ++finally_depth_;
        statements(s.body);
        --finally_depth_;
        loops_.swap(outer);
        b_.op(Op::Return);
        b_.bind(after);
        last_line_ = -1;
        break;
    }
    case Stmt::Nop: b_.op(Op::Nop191); break;
    }
}

// --- loops -----------------------------------------------------------------------------------
// The last source line a statement reaches.
static int last_line_of(const Stmt& s) {
    // Takes the highest line over nested statement bodies, switch arms, handlers and story lines.
    // Expression positions are not counted.
    int line = s.pos.line;
    auto walk = [&line](const std::vector<StmtPtr>& body) {
        for (const StmtPtr& b : body)
            if (b) line = std::max(line, last_line_of(*b));
    };
    walk(s.body);
    walk(s.other);
    for (const SwitchArm& arm : s.arms) walk(arm.body);
    for (const Handler& h : s.handlers) walk(h.body);
    for (const StoryLineAst& l : s.story) line = std::max(line, l.pos.line);
    return line;
}

// At the head of a loop: a loop written on one line keeps the mark made just before it, so its
// iterations run without one; a longer loop marks its line again for every test.
void Codegen::loop_head(const Stmt& s) {
    if (last_line_ == s.pos.line && last_line_of(s) == s.pos.line) return;
    last_line_ = -1;
    if (options_.statement_line_marks) line_mark(s.pos.line);
}

// --- switch ------------------------------------------------------------------------------------
// The subject is popped into the thread's case subject; a chain of tests follows, each pushing
// a case value and comparing it (the value stays on the stack and is popped on both paths);
// the arm bodies follow the chain and fall through like C.
void Codegen::switch_statement(const Stmt& s) {
    Type subject = expr(*s.expr);
    // A subject whose type is only known at run time is treated as an int.
    if (subject == Type::Any) subject = Type::Int;
    if (subject != Type::Int && subject != Type::Float && subject != Type::String) {
        error(s.expr->pos, "a switch needs an int, float or string subject, not " + a_type(subject));
        return;
    }
    // Only int subjects can use the table; float and string subjects always go through the test
    // chain.
    if (subject == Type::Int && dense_switch(s, subject)) return;

    auto tests = b_.new_label(), end = b_.new_label();
    // CaseSubject is given the tests label, which is bound right after it.
    b_.jump(Op::CaseSubject, tests);
    b_.bind(tests);
    std::vector<CodeBuilder::Label> bodies;
    CodeBuilder::Label fallback = end;
    bool has_default = false;
    for (const SwitchArm& arm : s.arms) {
        auto body = b_.new_label();
        bodies.push_back(body);
        for (const CaseLabel& l : arm.labels) {
            if (l.kind == CaseLabel::Default) {
                if (has_default) error(l.pos, "a second 'default' in one switch");
                has_default = true;
                fallback = body;
                continue;
            }
            // Pushes the case value converted to the subject's type. The op jumps to fail when the
            // comparison does not hold; otherwise the value is popped here. The fail path pops it
            // at its own label.
            auto test = [&](const Expr& value, Op op, CodeBuilder::Label fail) {
                if (!expr_as(value, subject, "a case value")) return;
                b_.jump(op, fail);
                b_.op(Op::Pop);
            };
            auto fail = b_.new_label();
            switch (l.kind) {
            case CaseLabel::Equal: test(*l.value, Op::CaseEqual, fail); break;
            case CaseLabel::Range:
                // Both bounds jump to the same fail label, so failing either one rejects the
                // range.
                test(*l.value, Op::CaseTopLessEqual, fail);     // low <= subject
                test(*l.high, Op::CaseTopGreaterEqual, fail);   // high >= subject
                break;
            case CaseLabel::Less: test(*l.value, Op::CaseSubjectLess, fail); break;     // subject < value
            case CaseLabel::Greater: test(*l.value, Op::CaseTopLess, fail); break;      // value < subject
            case CaseLabel::LessEqual: test(*l.value, Op::CaseTopGreaterEqual, fail); break;
            case CaseLabel::GreaterEqual: test(*l.value, Op::CaseTopLessEqual, fail); break;
            case CaseLabel::Default: break;
            }
            // Every test of this label passed: go to the arm's body.
            b_.jump(Op::Jump, body);
            b_.bind(fail);
            b_.op(Op::Pop);
        }
    }
    // No label matched: go to the default arm, or past the switch when there is none.
    b_.jump(Op::Jump, fallback);
    // break leaves the switch, and continue_to -1 lets continue pass through to an enclosing loop.
    loops_.push_back({end, -1});
    // Bodies follow in source order with no jumps between them, so an arm without break runs on
    // into the next.
    for (size_t k = 0; k < s.arms.size(); ++k) {
        b_.bind(bodies[k]);
        last_line_ = -1;
        statements(s.arms[k].body);
    }
    loops_.pop_back();
    b_.bind(end);
    last_line_ = -1;
}

// An int switch whose cases are a few dense constants becomes a computed jump: subject minus
// the lowest case indexes a table whose last entry is the default.
bool Codegen::dense_switch(const Stmt& s, Type) {
    // Collects (value, arm index) pairs. A range or comparison label, or a value that is not an
    // int constant, sends the whole switch to the chain.
    std::vector<std::pair<int64_t, size_t>> values;
    for (size_t k = 0; k < s.arms.size(); ++k)
        for (const CaseLabel& l : s.arms[k].labels) {
            if (l.kind == CaseLabel::Default) continue;
            if (l.kind != CaseLabel::Equal) return false;
            std::optional<int32_t> v = constant_int(*l.value);
            if (!v) return false;
            values.push_back({*v, k});
        }
    // At least three values, a span no wider than three times their count, and at most 4096. Cases
    // 10, 11 and 14 give span 5 (not above 9). The table has 6 entries: 10, 11 and 14 go to their
    // arms, 12, 13 and the last entry go to the fallback.
    if (values.size() < 3) return false;
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    int64_t low = lo->first, span = hi->first - lo->first + 1;
    if (span > static_cast<int64_t>(values.size()) * 3 || span > 4096) return false;
    std::set<int64_t> distinct;
    for (auto& v : values)
        if (!distinct.insert(v.first).second) return false; // duplicates: the chain reports nothing, keep it

    auto end = b_.new_label();
    std::vector<CodeBuilder::Label> bodies(s.arms.size());
    for (auto& l : bodies) l = b_.new_label();
    CodeBuilder::Label fallback = end;
    for (size_t k = 0; k < s.arms.size(); ++k)
        for (const CaseLabel& l : s.arms[k].labels)
            if (l.kind == CaseLabel::Default) fallback = bodies[k];
    // Every slot starts as the fallback, then each case value overwrites its slot at value minus
    // low.
    std::vector<CodeBuilder::Label> table(static_cast<size_t>(span) + 1, fallback);
    for (auto& v : values) table[static_cast<size_t>(v.first - low)] = bodies[v.second];
    // Shifts the subject so the lowest case lands on index 0; this is not needed when low is
    // already 0.
    if (low != 0) {
        b_.push_int(static_cast<int32_t>(low));
        b_.op(Op::SubInt);
    }
    b_.table(table); // an index outside the table takes the last entry: the default
    loops_.push_back({end, -1});
    for (size_t k = 0; k < s.arms.size(); ++k) {
        b_.bind(bodies[k]);
        last_line_ = -1;
        statements(s.arms[k].body);
    }
    loops_.pop_back();
    b_.bind(end);
    last_line_ = -1;
    return true;
}

// --- interruptible blocks -------------------------------------------------------------------
// The handlers are interrupt targets armed for the body: the player's decide, cancel or skip
// input (or any of them) leaves the body, wherever it waits, for the matching handler.
void Codegen::interruptible(const Stmt& s) {
    // Each handler is armed before the body in source order. "any", "decide" and "cancel" have
    // their own ops, and every other name (skip) uses ArmInterruptC.
    auto end = b_.new_label();
    std::vector<CodeBuilder::Label> labels;
    for (const Handler& h : s.handlers) {
        auto l = b_.new_label();
        labels.push_back(l);
        if (h.name == "any") b_.jump(Op::ArmInterruptAll, l);
        else if (h.name == "decide") b_.jump(Op::ArmInterruptA, l);
        else if (h.name == "cancel") b_.jump(Op::ArmInterruptB, l);
        else b_.jump(Op::ArmInterruptC, l);
    }
    // A body that finishes normally disarms all targets and jumps past the handler code.
    statements(s.body);
    b_.op(Op::DisarmInterrupts);
    b_.jump(Op::Jump, end);
    for (size_t k = 0; k < s.handlers.size(); ++k) {
        b_.bind(labels[k]);
        last_line_ = -1;
        b_.op(Op::DisarmInterrupts); // the other targets are still armed
        statements(s.handlers[k].body);
        // Each handler ends by jumping to end, so handlers never run into one another.
        b_.jump(Op::Jump, end);
    }
    b_.bind(end);
    last_line_ = -1;
}

} // namespace tavrin::compiler
