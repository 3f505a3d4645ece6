// The interpreter on small hand-assembled programs: operators, calls, returns, jumps.
#include <gtest/gtest.h>

#include <cstring>

#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// One program per case: push the operands, apply the operator, store into @r.
struct OperatorCase {
    const char* what;
    Value left, right;
    Op op;
    int32_t type; // of the result
    // A double holds every expected result exactly, ints such as INT32_MIN and floats such as 1.5,
    // and is cast back to the result's type when compared.
    double expected;
};

Value I(int32_t v) { return Value::of_int(v); }
Value F(float v) { return Value::of_float(v); }

void push_value(CodeBuilder& b, const Value& v) {
    // Only a float value takes the float push; every other type goes through as_int, so the cases
    // hold only ints and floats.
    if (v.type == kTypeFloat) b.push_float(v.as_float());
    else b.push_int(v.as_int());
}

TEST(Interpreter, OperatorsFollowTheScriptRules) {
    // Some expectations are worked through the rules: 7 / 0 gives 7 x 10000 = 70000, 1.0 / 0
    // divides by 0.00001 for 100000, and a shift count of 33 keeps its low five bits, 1, so 1 << 1
    // = 2; the int comparisons do not share one true value.
    const OperatorCase cases[] = {
        {"int add wraps", I(INT32_MAX), I(1), Op::AddInt, kTypeInt, INT32_MIN},
        {"int divide by 0 gives left x 10000", I(7), I(0), Op::DivInt, kTypeInt, 70000},
        {"int divide truncates", I(-7), I(2), Op::DivInt, kTypeInt, -3},
        {"INT_MIN / -1 wraps", I(INT32_MIN), I(-1), Op::DivInt, kTypeInt, INT32_MIN},
        {"remainder by 0 gives 0", I(7), I(0), Op::ModInt, kTypeInt, 0},
        {"remainder keeps the dividend's sign", I(-7), I(3), Op::ModInt, kTypeInt, -1},
        {"float divide by 0 uses 0.00001", F(1.0f), F(0.0f), Op::DivFloat, kTypeFloat, 100000.0},
        {"float ops take ints", I(3), F(0.5f), Op::MulFloat, kTypeFloat, 1.5},
        {"shift count uses 5 bits", I(1), I(33), Op::ShlInt, kTypeInt, 2},
        {"right shift is arithmetic", I(-8), I(1), Op::ShrInt, kTypeInt, -4},
        {"ge.i true is -1", I(1), I(1), Op::GeInt, kTypeInt, -1},
        {"le.i true is 1", I(1), I(1), Op::LeInt, kTypeInt, 1},
        {"lt.f true is -1", F(1.0f), F(2.0f), Op::LtFloat, kTypeInt, -1},
        {"ge.f true is -1", F(2.0f), F(2.0f), Op::GeFloat, kTypeInt, -1},
        {"gt.f false is 0", F(1.0f), F(2.0f), Op::GtFloat, kTypeInt, 0},
        {"logical and", I(2), I(3), Op::LogicalAnd, kTypeInt, 1},
        {"logical or of zeros", I(0), I(0), Op::LogicalOr, kTypeInt, 0},
        {"xor", I(6), I(3), Op::XorInt, kTypeInt, 5},
    };
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        push_value(b, c.left);
        push_value(b, c.right);
        b.op(c.op);
        // The store's type follows the case, so a float result is stored as a float and read back
        // with global_float.
        store_global(b, "@r", c.type);
        b.op(Op::Return);
        h.add_object("t", b);
        EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
        if (c.type == kTypeFloat) EXPECT_FLOAT_EQ(h.global_float("@r"), static_cast<float>(c.expected));
        else EXPECT_EQ(h.global_int("@r"), static_cast<int32_t>(c.expected));
        // The streamed box is read only when the expectation fails, that is when a box exists, so
        // boxes[0] is never read on an empty list.
        EXPECT_TRUE(h.platform.boxes.empty()) << h.platform.boxes[0];
    }
}

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), with its parameter in local slot -2.
void emit_fib(CodeBuilder& b) {
    auto recurse = b.new_label();
    b.function(fn("fib"));
    b.types(Op::ArgCheck, {kTypeInt});
    uint16_t arg = make_var_flags(kScopeLocal, kTypeInt);
    b.var(static_cast<uint16_t>(Op::Load), arg, 0, -2);
    b.push_int(2);
    b.op(Op::LtInt);
    // For n below 2 the parameter itself is returned, so fib(0) = 0 and fib(1) = 1.
    b.jump(Op::JumpIfFalse, recurse);
    b.var(static_cast<uint16_t>(Op::Load), arg, 0, -2);
    b.op(Op::Return);
    b.bind(recurse);
    b.var(static_cast<uint16_t>(Op::Load), arg, 0, -2);
    b.push_int(1);
    b.op(Op::SubInt);
    // The false flag keeps each call's result on the stack, where AddInt sums the two.
    b.call(false, fn("fib"), 1);
    b.var(static_cast<uint16_t>(Op::Load), arg, 0, -2);
    b.push_int(2);
    b.op(Op::SubInt);
    b.call(false, fn("fib"), 1);
    b.op(Op::AddInt);
    b.op(Op::Return);
}

TEST(Interpreter, RecursiveCallsReturnTheirResults) {
    ScriptHarness h;
    CodeBuilder b;
    emit_fib(b);
    b.function(fn("main"));
    b.push_int(15);
    b.call(false, fn("fib"), 1);
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("fib", b);
    EXPECT_EQ(h.run("fib", fn("main")), kYieldMainFreed);
    // fib(15) = 610 by the recurrence, so every nested call must hand back its own result.
    EXPECT_EQ(h.global_int("@r"), 610);
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(Interpreter, TooFewArgumentsRunWithDefaults) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("two"));
    b.types(Op::ArgCheck, {kTypeInt, kTypeString});
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -2);
    store_global(b, "@a");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, -3);
    store_global(b, "@b", kTypeString);
    b.push_int(0);
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_int(99);
    // One argument for a two-parameter function: the test expects both parameters at their
    // defaults, even the 99 given, and one missing-parameter box.
    b.call(true, fn("two"), 1);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@a"), 0);
    EXPECT_EQ(h.global_text("@b"), "");
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_NE(h.platform.boxes[0].find(msg::kParamMissing), std::string::npos);
}

TEST(Interpreter, DeepRecursionEndsTheProgramWithStackOverflow) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("down"));
    // Every call recurses before any return, so the stack only grows until the overflow ends the
    // program with the box checked below.
    b.call(true, fn("down"), 0);
    b.op(Op::Return);
    h.add_object("t", b);
    EXPECT_EQ(h.run("t", fn("down")), 1000 - 1);
    ASSERT_FALSE(h.platform.boxes.empty());
    EXPECT_EQ(h.platform.boxes.back(), msg::kStackOverflow);
}

TEST(Interpreter, ComputedJumpTakesTheLastEntryOutOfRange) {
    // Indexes 0 to 2 pick their own entries; -1, 3 and 100 all fall outside and must take the last
    // entry, l2, which stores 12.
    for (int index : {0, 1, 2, -1, 3, 100}) {
        SCOPED_TRACE(index);
        ScriptHarness h;
        CodeBuilder b;
        auto l0 = b.new_label(), l1 = b.new_label(), l2 = b.new_label(), end = b.new_label();
        b.function(fn("main"));
        b.push_int(index);
        b.table({l0, l1, l2});
        for (auto [label, value] : {std::pair{l0, 10}, {l1, 11}, {l2, 12}}) {
            b.bind(label);
            b.push_int(value);
            store_global(b, "@r");
            // Each target jumps to the end so it does not fall through into the next target's
            // store.
            b.jump(Op::Jump, end);
        }
        b.bind(end);
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@r"), index >= 0 && index <= 2 ? 10 + index : 12);
    }
}

TEST(Interpreter, ACallLooksItsFunctionUpOnceAndCachesIt) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("f"));
    b.push_int(1);
    b.op(Op::Return);
    b.function(fn("main"));
    // The call's start offset locates its cache field: the four bytes 6 to 9 past it are read
    // after the run.
    uint32_t call_at = b.offset();
    b.call(true, fn("f"), 0);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    const ScriptObject* o = h.vm().objects.find_loaded("T.TVO");
    ASSERT_TRUE(o);
    uint32_t cached;
    // memcpy reads the field without assuming it is aligned in the code bytes; it must equal the
    // address of function 0, f, the first one emitted.
    std::memcpy(&cached, o->code.data() + call_at + 6, 4);
    EXPECT_EQ(cached, o->address_of(0));
}

TEST(Interpreter, SystemCallsCollapseTheStack) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // The first timer call discards its result and the second's result is popped, so only the 5
    // must remain for the store.
    b.push_int(5); // stays below everything
    sys(b, "timer", 0, true);
    sys(b, "timer", 0, false);
    b.op(Op::Pop);
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@r"), 5);
}

TEST(Interpreter, WaitsFollowTheVirtualClock) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    sys(b, "timer", 0);
    store_global(b, "@t0");
    b.push_int(250);
    // The clock is virtual, so the wait of 250 is checked against a window of 250 to 270 units
    // rather than real time.
    sys(b, "wait", 1, true);
    sys(b, "timer", 0);
    store_global(b, "@t1");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    int32_t waited = h.global_int("@t1") - h.global_int("@t0");
    EXPECT_GE(waited, 250);
    EXPECT_LE(waited, 270);
}

TEST(Interpreter, UnknownSystemCallsReportAndGiveZero) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(7);
    b.push_int(8);
    // An id with no system call behind it: 0 is stored as its result and the single box shows the
    // id's hex digits.
    b.sys(false, 0x12345678, 2);
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@r"), 0);
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_NE(h.platform.boxes[0].find("12345678"), std::string::npos);
}

} // namespace
} // namespace tavrin
