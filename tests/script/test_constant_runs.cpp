// Runs of "int constant, int operator [, conditional jump]" are executed in one step; the result
// must be exactly that of running the instructions one by one.
#include <gtest/gtest.h>

#include "support/script_harness.h"

namespace tavrin {
namespace {

using namespace test;

// @r = left OP right, with the right operand as a constant (the fused form) and, for
// comparison, pushed through a variable (the instructions one by one).
TEST(ConstantRuns, OperatorsGiveTheSameResultsAsSeparateInstructions) {
    const Op ops[] = {Op::AddInt, Op::SubInt, Op::MulInt, Op::DivInt, Op::ModInt, Op::AndInt, Op::OrInt, Op::XorInt,
                      Op::ShlInt, Op::ShrInt, Op::LtInt, Op::LeInt, Op::GtInt, Op::GeInt, Op::EqInt, Op::NeInt};
    const std::pair<int32_t, int32_t> operands[] = {{7, 0}, {INT32_MIN, -1}, {-7, 3}, {5, 5}, {1, 33}, {-8, 1}};
    for (Op op : ops)
        for (auto [left, right] : operands) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(op) << " " << left << " " << right);
            ScriptHarness h;
            CodeBuilder b;
            b.function(fn("main"));
            b.push_int(right);
            store_global(b, "@right");
            b.push_int(left);
            b.push_int(right); // fused with the operator
            b.op(op);
            store_global(b, "@fused");
            b.push_int(left);
            load_global(b, "@right"); // not a constant: one by one
            b.op(op);
            store_global(b, "@plain");
            b.op(Op::Return);
            h.add_object("t", b);
            h.run("t", fn("main"));
            EXPECT_EQ(h.global_int("@fused"), h.global_int("@plain"));
        }
}

TEST(ConstantRuns, ComparisonsBranchLikeTheirJumps) {
    for (Op jump : {Op::JumpIfFalse, Op::JumpIfTrue})
        for (int32_t left : {1, 2, 3}) {
            SCOPED_TRACE(left);
            ScriptHarness h;
            CodeBuilder b;
            auto taken = b.new_label(), end = b.new_label();
            b.function(fn("main"));
            b.push_int(99);          // stays below: the comparison must leave nothing behind
            b.push_int(left);
            b.push_int(2);
            b.op(Op::LeInt);
            b.jump(jump, taken);
            b.push_int(0);
            store_global(b, "@taken");
            b.jump(Op::Jump, end);
            b.bind(taken);
            b.push_int(1);
            store_global(b, "@taken");
            b.bind(end);
            store_global(b, "@below");
            b.op(Op::Return);
            h.add_object("t", b);
            h.run("t", fn("main"));
            bool le = left <= 2;
            EXPECT_EQ(h.global_int("@taken"), (jump == Op::JumpIfTrue) == le ? 1 : 0);
            EXPECT_EQ(h.global_int("@below"), 99);
        }
}

TEST(ConstantRuns, AJumpIntoTheRunAndAFloatOperandRunTheInstructionsAsTheyAre) {
    ScriptHarness h;
    CodeBuilder b;
    auto middle = b.new_label();
    b.function(fn("main"));
    b.push_int(10);
    b.push_int(3);
    b.jump(Op::Jump, middle); // lands on the operator of "push 5, sub"
    b.push_int(5);
    b.bind(middle);
    b.op(Op::SubInt);
    store_global(b, "@jumped"); // 10 - 3
    b.push_float(2.5f);
    b.push_int(2);
    b.op(Op::AddInt); // the left operand is a float: its bits are added as they are
    store_global(b, "@float_left");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@jumped"), 7);
    EXPECT_EQ(h.global_int("@float_left"), static_cast<int32_t>(std::bit_cast<uint32_t>(2.5f) + 2));
}

} // namespace
} // namespace tavrin
