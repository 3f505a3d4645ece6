// The instruction budget that bounds untrusted code (the fuzz target runs objects with it).
#include <gtest/gtest.h>

#include "support/script_harness.h"

namespace tavrin {
namespace {

using namespace test;

// main: @n += 1 for ever.
void emit_endless_count(CodeBuilder& b) {
    auto top = b.new_label();
    b.function(fn("main"));
    b.bind(top);
    b.push_int(1);
    // Each round is three instructions, the push, this add into the global named by its hash and
    // the jump back, so the budget counts one add per three units spent.
    b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeGlobal, kTypeInt), var_hash("@n"));
    b.jump(Op::Jump, top);
}

TEST(InstructionBudget, EndsAnEndlessLoopAfterTheBudget) {
    ScriptHarness h;
    CodeBuilder b;
    emit_endless_count(b);
    h.add_object("t", b);
    // After the 3,000 instructions the budget reads 1, not 0, which keeps a spent budget apart
    // from 0, the no-limit value tested further down.
    h.vm().instruction_budget = 3001; // 3,000 instructions run: 1,000 rounds of three
    // The loop never returns, yet the run reports the main thread freed: running out of budget
    // ends the thread rather than leaving it suspended.
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@n"), 1000);
    EXPECT_EQ(h.vm().instruction_budget, 1u);
    EXPECT_TRUE(h.vm().threads.empty());
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(InstructionBudget, AUsedUpBudgetEndsEveryThreadAtItsNextSlice) {
    // main starts a worker that loops for ever, then waits for input for ever.
    ScriptHarness h;
    CodeBuilder b;
    auto spin = b.new_label(), again = b.new_label();
    b.function(fn("worker"));
    b.bind(spin);
    b.jump(Op::Jump, spin);
    b.function(fn("main"));
    b.push_int(static_cast<int32_t>(fn("worker")));
    sys(b, "thread_create", 1, true);
    b.bind(again);
    sys(b, "wait_input", 0, true);
    b.jump(Op::Jump, again);
    h.add_object("t", b);
    // Both threads must end: the worker spins on a lone jump and main would wait for input for
    // ever, so only the spent budget can stop them.
    h.vm().instruction_budget = 100;
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_TRUE(h.vm().threads.empty());
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(InstructionBudget, ZeroMeansNoLimit) {
    ScriptHarness h;
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.bind(top);
    b.push_int(1);
    b.var(set_keep(AssignOp::AddInt), make_var_flags(kScopeGlobal, kTypeInt), var_hash("@n"));
    b.push_int(5000);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfTrue, top);
    b.bind(done);
    b.op(Op::Return);
    h.add_object("t", b);
    // No budget is set here, and the test expects it still at 0 afterwards, so an unlimited run
    // does not count down.
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@n"), 5000);
    EXPECT_EQ(h.vm().instruction_budget, 0u);
}

} // namespace
} // namespace tavrin
