// The interpreter runs each object's validated fast form, common instructions outside it in a hot
// loop, and everything else in its general step; with the fast form or the hot loop switched off
// more instructions take the general step. All three ways must agree.
#include <gtest/gtest.h>

#include "support/script_harness.h"

namespace tavrin {
namespace {

using namespace test;

// How instructions run: the fast form (with the hot loop beside it), the hot loop alone, or every
// instruction through the general step.
enum class Way { FastForm, HotLoop, GeneralStep };
void run_the_way(ScriptEngine& vm, Way way) {
    vm.hot_loop = way != Way::GeneralStep;
    vm.fast_form = way == Way::FastForm;
}

constexpr int16_t kI = 0, kS = 1, kA = 2, kR = 3;
constexpr int kPre = 1, kPost = 3, kPreDec = 2;

uint16_t element_op(AssignOp o, bool keep) {
    return static_cast<uint16_t>((keep ? kAssignElementKeep : kAssignElementPop) + static_cast<uint16_t>(o));
}
void load_local(CodeBuilder& b, int16_t slot, int modifier = 0, int unary = 0) {
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt, 0, modifier, unary), 0, slot);
}
void assign_local(CodeBuilder& b, AssignOp o, int16_t slot, bool keep = false) {
    b.var(keep ? set_keep(o) : set_pop(o), make_var_flags(kScopeLocal, kTypeInt), 0, slot);
}
const uint16_t kElement = make_var_flags(kScopeLocal, kTypeInt, 1);

// f(a, b) = a * 2 - b, with its argument check.
void emit_f(CodeBuilder& b) {
    b.function(fn("f"));
    b.types(Op::ArgCheck, {kTypeInt, kTypeInt});
    load_local(b, -2);
    b.push_int(2);
    b.op(Op::MulInt);
    load_local(b, -3);
    b.op(Op::SubInt);
    b.op(Op::Return);
}

// A loop over locals, an int array of 10 (indexes up to 19 wrap), compound element assignments
// (%= by 0 included), calls with and without results, and keep assignments.
void emit_main(CodeBuilder& b) {
    auto top = b.new_label(), done = b.new_label(), odd = b.new_label(), next = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeInt, kTypeIntArray, kTypeInt});
    b.push_int(10);
    sys(b, "dim_create#", 1);
    b.var(set_pop(AssignOp::SetIntArray), make_var_flags(kScopeLocal, kTypeIntArray), 0, kA);
    b.push_int(-1);
    assign_local(b, AssignOp::SetInt, kI);

    b.bind(top);
    load_local(b, kI, kPre); // ++_i < 20
    b.push_int(20);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, done);
    // _a#[_i] = _i * 3   (value first, then the index)
    load_local(b, kI);
    b.push_int(3);
    b.op(Op::MulInt);
    load_local(b, kI);
    b.var(element_op(AssignOp::SetInt, false), kElement, 0, kA);
    // _r = (_a#[_i % 10] += _i)
    load_local(b, kI);
    load_local(b, kI);
    b.push_int(10);
    b.op(Op::ModInt);
    b.var(element_op(AssignOp::AddInt, true), kElement, 0, kA);
    assign_local(b, AssignOp::SetInt, kR);
    // _a#[_i % 7] %= _i % 3
    load_local(b, kI);
    b.push_int(3);
    b.op(Op::ModInt);
    load_local(b, kI);
    b.push_int(7);
    b.op(Op::ModInt);
    b.var(element_op(AssignOp::ModInt, false), kElement, 0, kA);
    // _s += _a#[_i]++ ; _s ^= -_r
    load_local(b, kI);
    b.var(static_cast<uint16_t>(Op::LoadElement), make_var_flags(kScopeLocal, kTypeInt, 1, kPost), 0, kA);
    assign_local(b, AssignOp::AddInt, kS);
    load_local(b, kR, 0, 1);
    assign_local(b, AssignOp::XorInt, kS);
    // odd _i: _s -= f(_i, _s); even: f(_s, --_r) discarded, _s <<= 1
    load_local(b, kI);
    b.push_int(1);
    b.op(Op::AndInt);
    b.jump(Op::JumpIfTrue, odd);
    load_local(b, kR, kPreDec);
    load_local(b, kS);
    b.call(true, fn("f"), 2);
    b.push_int(1);
    assign_local(b, AssignOp::ShlInt, kS);
    b.jump(Op::Jump, next);
    b.bind(odd);
    load_local(b, kS);
    load_local(b, kI);
    b.call(false, fn("f"), 2);
    assign_local(b, AssignOp::SubInt, kS, true);
    b.op(Op::Pop);
    b.bind(next);
    // _r += (_s >= _r) - (_r >= _s) + (_i != 4) + (_s / (_i - 5))
    load_local(b, kS);
    load_local(b, kR);
    b.op(Op::GeInt);
    load_local(b, kR);
    load_local(b, kS);
    b.op(Op::GeInt);
    b.op(Op::SubInt);
    load_local(b, kI);
    b.push_int(4);
    b.op(Op::NeInt);
    b.op(Op::AddInt);
    load_local(b, kS);
    load_local(b, kI);
    b.push_int(5);
    b.op(Op::SubInt);
    b.op(Op::DivInt);
    b.op(Op::AddInt);
    assign_local(b, AssignOp::AddInt, kR);
    b.jump(Op::Jump, top);

    b.bind(done);
    load_local(b, kS);
    store_global(b, "@s");
    load_local(b, kR);
    store_global(b, "@r");
    for (int k = 0; k < 10; ++k) {
        b.push_int(k);
        b.var(static_cast<uint16_t>(Op::LoadElement), kElement, 0, kA);
        store_global(b, "@a" + std::to_string(k));
    }
    b.push_int(0);
    b.op(Op::Return);
}

std::vector<int32_t> run_program(Way way) {
    ScriptHarness h;
    CodeBuilder b;
    emit_f(b);
    emit_main(b);
    h.add_object("t", b);
    run_the_way(h.vm(), way);
    h.run("t", fn("main"));
    EXPECT_TRUE(h.platform.boxes.empty());
    std::vector<int32_t> values{h.global_int("@s"), h.global_int("@r")};
    for (int k = 0; k < 10; ++k) values.push_back(h.global_int("@a" + std::to_string(k)));
    return values;
}

TEST(HotLoop, ComputesWhatTheInstructionsOneByOneCompute) {
    std::vector<int32_t> fast = run_program(Way::FastForm);
    std::vector<int32_t> hot = run_program(Way::HotLoop);
    std::vector<int32_t> one_by_one = run_program(Way::GeneralStep);
    EXPECT_EQ(fast, one_by_one);
    EXPECT_EQ(hot, one_by_one);
    // Not all zero: the program did run.
    EXPECT_NE(std::count(fast.begin(), fast.end(), 0), static_cast<long>(fast.size()));
}

// Under an instruction budget every way spends the same units at the same instructions: the
// thread ends at the same place, whatever budget runs out inside a joined run of instructions.
std::string run_with_budget(ScriptHarness& h, Way way, uint64_t budget) {
    run_the_way(h.vm(), way);
    h.vm().instruction_budget = budget;
    int reason = h.run("t", fn("main"));
    std::string out = std::to_string(reason) + " left " + std::to_string(h.vm().instruction_budget) + " threads " +
                      std::to_string(h.vm().threads.size()) + ":";
    for (const Value& v : h.vm().globals.records())
        out += " " + std::to_string(v.hash) + "=" + std::to_string(v.type) + "/" + std::to_string(v.payload);
    return out;
}

TEST(HotLoop, BudgetsRunOutAtTheSameInstruction) {
    ScriptHarness fast, hot, one_by_one;
    for (ScriptHarness* h : {&fast, &hot, &one_by_one}) {
        CodeBuilder b;
        emit_f(b);
        emit_main(b);
        h->add_object("t", b);
    }
    // Every budget up to the program's length, then the whole program.
    for (uint64_t budget = 1; budget < 2000; ++budget) {
        SCOPED_TRACE(budget);
        std::string general = run_with_budget(one_by_one, Way::GeneralStep, budget);
        ASSERT_EQ(run_with_budget(fast, Way::FastForm, budget), general);
        ASSERT_EQ(run_with_budget(hot, Way::HotLoop, budget), general);
    }
    std::string whole = run_with_budget(one_by_one, Way::GeneralStep, 100000);
    EXPECT_EQ(run_with_budget(fast, Way::FastForm, 100000), whole);
    EXPECT_EQ(whole.find(" left 1 "), std::string::npos); // the program ran to its end
}

// Line marks: the read-mark bits and the "already read" flag, on the main thread.
std::pair<std::vector<uint8_t>, bool> run_line_marks(Way way) {
    ScriptHarness h;
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    b.function(fn("g"));
    b.types(Op::ArgCheck, {kTypeInt});
    b.line(12); // beyond the bitmap, in a called frame: the flag stays
    b.push_int(0);
    b.op(Op::Return);
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt});
    b.line(1);
    b.bind(top);
    load_local(b, 0, kPost);
    b.push_int(3);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, done);
    b.line(2); // read again on the second round
    b.push_int(5);
    b.call(true, fn("g"), 1);
    b.jump(Op::Jump, top);
    b.bind(done);
    b.line(3);
    b.push_int(0);
    b.op(Op::Return);
    h.add_object("t", b, 4);
    run_the_way(h.vm(), way);
    h.run("t", fn("main"));
    EXPECT_TRUE(h.platform.boxes.empty());
    auto& marks = h.vm().objects.read_marks();
    EXPECT_EQ(marks.size(), 1u);
    return {marks.empty() ? std::vector<uint8_t>{} : marks.begin()->second.bits, h.vm().already_read};
}

TEST(HotLoop, LineMarksSetTheSameReadMarks) {
    auto fast = run_line_marks(Way::FastForm);
    auto hot = run_line_marks(Way::HotLoop);
    auto one_by_one = run_line_marks(Way::GeneralStep);
    EXPECT_EQ(fast, one_by_one);
    EXPECT_EQ(hot, one_by_one);
    EXPECT_EQ(fast.first, std::vector<uint8_t>{0x0E}); // lines 1, 2 and 3
}

} // namespace
} // namespace tavrin
