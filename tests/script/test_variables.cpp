// Variables: assignments and compound operators, loads with modifiers, declared locals, type
// mismatches, and the reference counts of strings held by variables and stack entries.
#include <gtest/gtest.h>

#include <cmath>

#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// Tests of script variables: each test assembles bytecode with CodeBuilder, runs it in a fresh
// ScriptHarness and then reads the globals the script stored, mostly checking that no message box
// appeared. Table-driven tests use SCOPED_TRACE and build a new harness for each case, so state
// never carries over between cases. Results are written into globals such as "@r" because those
// can be read back after the run, while stack values cannot. The reference-count tests drive the
// ScriptEngine directly through game_reset, objects.load and scheduler_pass, so they can stop
// mid-script and inspect heap counts.
void push_value(CodeBuilder& b, const Value& v) {
    if (v.type == kTypeFloat) b.push_float(v.as_float());
    else b.push_int(v.as_int());
}
// Short builders for the expected values in the case tables; the Value's type also selects the
// push in push_value and the kind of comparison.
Value I(int32_t v) { return Value::of_int(v); }
Value F(float v) { return Value::of_float(v); }

// True if any message box shown so far contains `text` as a substring, so a message with inserted
// details still matches.
bool has_box(const ScriptHarness& h, const char* text) {
    for (const std::string& b : h.platform.boxes)
        if (b.find(text) != std::string::npos) return true;
    return false;
}

// "@v" starts at `initial`; "@v op= value" runs in the keep group and its value goes to "@r".
struct CompoundCase {
    const char* what;
    Value initial;
    AssignOp op;
    Value value;
    // Its type is also the type flag given to the assignment opcode, so "float = converts an int"
    // assigns into a float variable.
    Value expected_var;
    // Equal to expected_var except where the pushed result differs from the stored one: "%= 0"
    // leaves 7 in the variable but keeps 0.
    Value expected_result;
};

TEST(Variables, CompoundAssignmentsKeepTheirResultOnTheStack) {
    // Worked examples: "/= 0" multiplies, so 7 becomes 7 * 10000 = 70000; "<<= 33" keeps 33 & 31 =
    // 1, so 1 << 1 = 2; "%=" truncates like C, so -7 % 3 = -1; float "/= 0" divides by 0.00001, so
    // 1.0 becomes 100000.
    const CompoundCase cases[] = {
        {"int =  truncates a float", I(5), AssignOp::SetInt, F(-2.7f), I(-2), I(-2)},
        {"float = converts an int", F(1.5f), AssignOp::SetFloat, I(3), F(3.0f), F(3.0f)},
        {"int +=", I(5), AssignOp::AddInt, I(3), I(8), I(8)},
        {"int += wraps", I(INT32_MAX), AssignOp::AddInt, I(1), I(INT32_MIN), I(INT32_MIN)},
        {"int -=", I(5), AssignOp::SubInt, I(7), I(-2), I(-2)},
        {"int *=", I(6), AssignOp::MulInt, I(7), I(42), I(42)},
        {"int /= truncates", I(-7), AssignOp::DivInt, I(2), I(-3), I(-3)},
        {"int /= 0 gives x 10000", I(7), AssignOp::DivInt, I(0), I(70000), I(70000)},
        {"int %=", I(-7), AssignOp::ModInt, I(3), I(-1), I(-1)},
        {"int %= 0 keeps the variable and gives 0", I(7), AssignOp::ModInt, I(0), I(7), I(0)},
        {"int <<= uses 5 bits", I(1), AssignOp::ShlInt, I(33), I(2), I(2)},
        {"int >>= is arithmetic", I(-8), AssignOp::ShrInt, I(2), I(-2), I(-2)},
        {"int &=", I(12), AssignOp::AndInt, I(10), I(8), I(8)},
        {"int ^=", I(12), AssignOp::XorInt, I(10), I(6), I(6)},
        {"int |=", I(12), AssignOp::OrInt, I(10), I(14), I(14)},
        {"float += int", F(1.5f), AssignOp::AddFloat, I(2), F(3.5f), F(3.5f)},
        {"float -= float", F(1.5f), AssignOp::SubFloat, F(0.25f), F(1.25f), F(1.25f)},
        {"float *= int", F(1.5f), AssignOp::MulFloat, I(4), F(6.0f), F(6.0f)},
        {"float /= 0 divides by 0.00001", F(1.0f), AssignOp::DivFloat, F(0.0f), F(100000.0f), F(100000.0f)},
        {"float /= int 0 divides by 0.00001", F(2.0f), AssignOp::DivFloat, I(0), F(200000.0f), F(200000.0f)},
    };
    for (const CompoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        // The initial store uses the initial value's type, which can differ from the assignment's
        // type, as in the int-to-float case.
        push_value(b, c.initial);
        store_global(b, "@v", c.initial.type);
        push_value(b, c.value);
        // set_keep assigns and leaves the result on the stack; the store_global below pops it into
        // "@r".
        b.var(set_keep(c.op), make_var_flags(kScopeGlobal, c.expected_var.type), var_hash("@v"));
        store_global(b, "@r", c.expected_result.type);
        b.op(Op::Return);
        h.add_object("t", b);
        // The run is expected to end by returning from main.
        EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
        const Value* v = h.global("@v");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, c.expected_var.type);
        if (c.expected_var.type == kTypeFloat) EXPECT_FLOAT_EQ(v->as_float(), c.expected_var.as_float());
        else EXPECT_EQ(v->as_int(), c.expected_var.as_int());
        if (c.expected_result.type == kTypeFloat) EXPECT_FLOAT_EQ(h.global_float("@r"), c.expected_result.as_float());
        else EXPECT_EQ(h.global_int("@r"), c.expected_result.as_int());
        // Division and modulo by zero are not reported as errors: they must not open any box.
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

// "@n" and "@s" are never stored before these compound assignments, so they must come into
// existence with 0 and an empty string, giving 0 + 5 = 5 and "" + "tail".
TEST(Variables, CompoundAssignmentCreatesAMissingVariableWithItsDefault) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(5);
    b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeGlobal, kTypeInt), var_hash("@n"));
    b.push_string("tail");
    b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@s"));
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@n"), 5);
    EXPECT_EQ(h.global_text("@s"), "tail");
}

// A load of "@v" (int 10 or float 2.5) with a modifier and a unary operator.
struct LoadCase {
    const char* what;
    // Always int 10 or float 2.5, so each case's numbers follow from these two starting values.
    Value initial;
    // modifier 0 is none, 1 pre-increment, 2 pre-decrement, 3 post-increment, 4 post-decrement;
    // unary 0 is none, 1 negate, 2 logical not, 3 bitwise not, as the case names show.
    int modifier, unary;
    // `pushed` is the value the load leaves on the stack, `after` the variable afterwards; the
    // unary operator changes only `pushed`.
    Value pushed, after;
};

TEST(Variables, LoadsApplyModifierThenUnaryOperator) {
    // Worked example: "pre-increment then negate" turns 10 into 11 in "@v", then pushes -11; the
    // post forms push the old 10 and store the new value.
    const LoadCase cases[] = {
        {"plain", I(10), 0, 0, I(10), I(10)},
        {"pre-increment", I(10), 1, 0, I(11), I(11)},
        {"pre-decrement", I(10), 2, 0, I(9), I(9)},
        {"post-increment", I(10), 3, 0, I(10), I(11)},
        {"post-decrement", I(10), 4, 0, I(10), I(9)},
        {"negate", I(10), 0, 1, I(-10), I(10)},
        {"pre-increment then negate", I(10), 1, 1, I(-11), I(11)},
        {"logical not", I(10), 0, 2, I(0), I(10)},
        {"bitwise not", I(10), 0, 3, I(~10), I(10)},
        {"float post-increment", F(2.5f), 3, 0, F(2.5f), F(3.5f)},
        {"float pre-decrement, negated", F(2.5f), 2, 1, F(-1.5f), F(1.5f)},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        push_value(b, c.initial);
        store_global(b, "@v", c.initial.type);
        // The modifier and the unary operator both travel inside the flags word of a single Load
        // instruction.
        b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeGlobal, c.initial.type, 0, c.modifier, c.unary),
              var_hash("@v"));
        store_global(b, "@r", c.pushed.type);
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        if (c.pushed.type == kTypeFloat) {
            EXPECT_FLOAT_EQ(h.global_float("@r"), c.pushed.as_float());
            EXPECT_FLOAT_EQ(h.global_float("@v"), c.after.as_float());
        } else {
            EXPECT_EQ(h.global_int("@r"), c.pushed.as_int());
            EXPECT_EQ(h.global_int("@v"), c.after.as_int());
        }
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

TEST(Variables, LoadOfAnotherTypeIsReportedExceptFloatOfInt) {
    struct Case {
        const char* what;
        int32_t stored, loaded;
        // Whether a kVarTypeMismatch box is expected; an int loaded as float is the only case that
        // is accepted silently.
        bool reported;
    } const cases[] = {
        {"int as float", kTypeInt, kTypeFloat, false},
        {"string as int", kTypeString, kTypeInt, true},
        {"int as string", kTypeInt, kTypeString, true},
        {"float as int", kTypeFloat, kTypeInt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        if (c.stored == kTypeString) b.push_string("x");
        else if (c.stored == kTypeFloat) b.push_float(1.0f);
        else b.push_int(1);
        store_global(b, "@v", c.stored);
        // The load type differs from the stored type; the loaded value is then popped without
        // being used.
        load_global(b, "@v", c.loaded);
        b.op(Op::Pop);
        b.push_int(1);
        // Reaching this store shows that a mismatch does not stop the script.
        store_global(b, "@done");
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@done"), 1);
        EXPECT_EQ(has_box(h, msg::kVarTypeMismatch), c.reported);
        EXPECT_EQ(h.global("@v")->type, c.stored); // the variable keeps its type
    }
}

TEST(Variables, DeclaredLocalsStartAtTheirDefaults) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // Declares five local slots, numbered 0 to 4 in this order; the last argument of each local
    // access below is the slot number.
    b.types(Op::Locals, {kTypeInt, kTypeFloat, kTypeString, kTypeIntArray, kTypeStringArray});
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
    store_global(b, "@i");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeFloat), 0, 1);
    store_global(b, "@f", kTypeFloat);
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, 2);
    store_global(b, "@s", kTypeString);
    // The int array's single element, read through the local slot.
    b.push_int(0);
    // Reads element 0, whose index is pushed just above; the read succeeds, so a declared array
    // already has an element 0.
    b.var(static_cast<uint16_t>(Op::LoadElement), make_var_flags(kScopeLocal, kTypeInt, 1), 0, 3);
    store_global(b, "@e");
    b.push_int(0);
    b.var(static_cast<uint16_t>(Op::LoadElement), make_var_flags(kScopeLocal, kTypeString, 1), 0, 4);
    store_global(b, "@se", kTypeString);
    // A local assignment.
    b.push_int(41);
    // Local 0 starts at 0, so += 41 gives 41; the Load with modifier 1 (pre-increment) then makes
    // it 42 before "@i2" stores it.
    b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt, 0, 1), 0, 0);
    store_global(b, "@i2");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@i"), 0);
    EXPECT_FLOAT_EQ(h.global_float("@f"), 0.0f);
    EXPECT_EQ(h.global_text("@s"), "");
    EXPECT_EQ(h.global_int("@e"), 0);
    EXPECT_EQ(h.global_text("@se"), "");
    EXPECT_EQ(h.global_int("@i2"), 42);
    EXPECT_TRUE(h.platform.boxes.empty());
}

// A thread-scoped variable set by main must not be seen by the thread it creates.
TEST(Variables, ThreadVariablesBelongToTheirThread) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("other"));
    load_global(b, "@x"); // dummy use of a global so the thread has work
    b.op(Op::Pop);
    // The new thread has never set "%t", so it reads the default 0.
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeThread, kTypeInt), var_hash("%t"));
    store_global(b, "@other_sees");
    b.push_int(0);
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_int(7);
    // "%t" is set before the thread is created, so a thread that inherited it would read 7 instead
    // of 0.
    b.var(set_pop(AssignOp::SetInt), make_var_flags(kScopeThread, kTypeInt), var_hash("%t"));
    // The thread's entry is passed as the function's number pushed as an int.
    b.push_int(static_cast<int32_t>(fn("other")));
    sys(b, "thread_create", 1, true);
    // The 50 ms wait gives the new thread a chance to run before main reads "%t" again.
    b.push_int(50);
    sys(b, "wait", 1, true);
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeThread, kTypeInt), var_hash("%t"));
    store_global(b, "@main_sees");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@other_sees"), 0);
    EXPECT_EQ(h.global_int("@main_sees"), 7);
}

// --- Reference counts -----------------------------------------------------------------------------

TEST(VariableReferences, AssignedStringsAreCountedOncePerHolder) {
    ScriptHarness h;
    ScriptEngine& vm = h.vm();
    // Baseline count, so that the final check only covers strings created by this test.
    size_t strings_before = vm.heap.live_strings();
    CodeBuilder b;
    b.function(fn("main"));
    b.push_string("shared");
    // set_keep leaves a second reference on the stack; the Pop below drops it, so only "@a" should
    // still hold the string.
    b.var(set_keep(AssignOp::SetString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@a"));
    b.op(Op::Pop);
    sys(b, "timer", 0, true); // a point where the test looks: only @a holds the string
    b.push_int(1);
    sys(b, "wait", 1, true);
    load_global(b, "@a", kTypeString);
    store_global(b, "@b", kTypeString);
    b.op(Op::Return);
    h.add_object("t", b);
    // Instead of h.run, the engine is started by hand so that the test can stop between scheduler
    // passes.
    vm.game_reset();
    vm.objects.load("t");
    // Points thread 0's current frame at the start of main in the loaded object.
    vm.find_thread(0)->frame().ip = *vm.objects.find_function(fn("main"), 0);
    // A return value of 0 means the script is still running; here it is parked in the 1 ms wait.
    ASSERT_EQ(vm.scheduler_pass(), 0); // stops in the wait
    const Value* a = h.global("@a");
    ASSERT_TRUE(a && a->type == kTypeString);
    EXPECT_EQ(vm.heap.string(a->payload).refs, 1);
    // Passes are repeated until one returns nonzero, meaning the script has ended.
    while (vm.scheduler_pass() == 0) {
    }
    a = h.global("@a");
    const Value* bv = h.global("@b");
    ASSERT_TRUE(bv);
    // Copying "@a" into "@b" shares one heap string instead of duplicating it, so its count rises
    // from 1 to 2.
    EXPECT_EQ(a->payload, bv->payload);
    EXPECT_EQ(vm.heap.string(a->payload).refs, 2);
    vm.game_reset();
    // The reset must drop both holders, bringing the count back to the baseline.
    EXPECT_EQ(vm.heap.live_strings(), strings_before);
}

// Many string and array operations, then a reset: every string and array is released again.
TEST(VariableReferences, EverythingIsReleasedAfterAReset) {
    ScriptHarness h;
    ScriptEngine& vm = h.vm();
    size_t strings_before = vm.heap.live_strings(), arrays_before = vm.heap.live_arrays();
    CodeBuilder b;
    // Flags of a global string variable, reused by every "@s" and "@t" access below.
    uint16_t gs = make_var_flags(kScopeGlobal, kTypeString);
    b.function(fn("f"));
    b.types(Op::ArgCheck, {kTypeString});
    // Loads slot -2, a negative slot number, unlike the non-negative declared locals of main; f
    // appends "!" to it and returns the result.
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, -2);
    b.push_string("!");
    b.op(Op::Concat);
    b.op(Op::Return);
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeString, kTypeStringArray, kTypeIntArray});
    b.push_string("a");
    b.var(set_pop(AssignOp::SetString), gs, var_hash("@s"));
    b.push_string("b");
    b.var(set_pop(AssignOp::AddString), gs, var_hash("@s"));         // in place: one holder
    load_global(b, "@s", kTypeString);
    b.var(set_pop(AssignOp::SetString), gs, var_hash("@t"));
    b.push_string("c");
    b.var(set_keep(AssignOp::AddString), gs, var_hash("@s"));        // shared now: a new string
    b.op(Op::Pop);
    load_global(b, "@s", kTypeString);
    // The call's result is stored into main's local 0, so the returned string passes from f's
    // stack to a local.
    b.call(false, fn("f"), 1);
    b.var(set_pop(AssignOp::SetString), make_var_flags(kScopeLocal, kTypeString), 0, 0);
    b.push_string("x");
    b.push_int(0);
    // Appends "x" to element 0 of the local string array (slot 1), with the index 0 pushed above
    // the value.
    b.var(static_cast<uint16_t>(kAssignElementPop + static_cast<uint16_t>(AssignOp::AddString)),
          make_var_flags(kScopeLocal, kTypeString, 1), 0, 1);
    b.push_string("y");
    b.push_string("y");
    // The two operand strings are consumed by the comparison and the result is popped, so this
    // only exercises releasing those strings.
    b.op(Op::EqString);
    b.op(Op::Pop);
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeStringArray), 0, 1);
    // Copies the local array into the global "@arr", so the array has a holder that outlives main.
    b.var(set_pop(AssignOp::SetStringArray), make_var_flags(kScopeGlobal, kTypeStringArray), var_hash("@arr"));
    b.push_string("subject");
    auto next = b.new_label();
    // A CaseSubject jump whose target label is bound immediately, so it only exercises how the
    // subject string is handled.
    b.jump(Op::CaseSubject, next);
    b.bind(next);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_text("@s"), "abc");
    // "@t" stays "ab" after "@s" += "c": because the string was shared, the append made a new
    // string for "@s".
    EXPECT_EQ(h.global_text("@t"), "ab");
    EXPECT_TRUE(h.platform.boxes.empty());
    vm.game_reset();
    EXPECT_EQ(vm.heap.live_strings(), strings_before);
    // The reset must release every string and array this test created, including the arguments,
    // locals, stack temporaries and "@arr".
    EXPECT_EQ(vm.heap.live_arrays(), arrays_before);
}

} // namespace
} // namespace tavrin
