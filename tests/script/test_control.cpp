// Control flow: jumps and truth, case tests, interrupt targets, block ends and return hooks.
#include <gtest/gtest.h>

#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// Input for the scheduler pass: the listed inputs count as pressed from pass `from` on.
class ScriptedInput : public PassHooks {
public:
    // Reports a press only while pressing is set and the asked code equals pressed_code; the
    // second argument is ignored.
    bool input_pressed(int code, uint32_t) override { return pressing && code == pressed_code; }
    bool skip_mode() override { return skip; }
    bool pressing = false;
    // 130 is the code that the case table below pairs with target A, so tests that leave this
    // default press A's input.
    int pressed_code = 130;
    bool skip = false;
};

// Unlike h.run, this only prepares thread 0: after the reset and load, the frame's instruction
// pointer is set to the function's entry, and nothing runs until the test calls scheduler_pass.
// The function must exist in the object, because the lookup result is dereferenced directly.
void start(ScriptHarness& h, const CodeBuilder& b, uint32_t function) {
    h.add_object("t", b);
    ScriptEngine& vm = h.vm();
    vm.game_reset();
    vm.objects.load("t");
    vm.find_thread(0)->frame().ip = *vm.objects.find_function(function, 0);
}

// Each value is pushed above a 55 and branched on with both jumps. The taken path stores 1 and the
// fall-through path stores 0, then both store what lies below into @below. Int 0, both float zeros
// and the empty string count as false; -1, 0.5 and the string "0" count as true.
TEST(Jumps, BranchesFollowTheTruthOfEachType) {
    struct Case {
        const char* what;
        Value value;
        // When text is set, value stays default-constructed and only the string is pushed.
        const char* text; // a string value instead, when set
        bool truth;
    } const cases[] = {
        {"int 0", Value::of_int(0), nullptr, false},
        {"int -1", Value::of_int(-1), nullptr, true},
        {"float 0", Value::of_float(0.0f), nullptr, false},
        {"float -0", Value::of_float(-0.0f), nullptr, false},
        {"float 0.5", Value::of_float(0.5f), nullptr, true},
        {"empty string", {}, "", false},
        {"string", {}, "0", true},
    };
    for (const Case& c : cases) {
        for (Op op : {Op::JumpIfTrue, Op::JumpIfFalse}) {
            SCOPED_TRACE(std::string(c.what) + (op == Op::JumpIfTrue ? " jt" : " jf"));
            ScriptHarness h;
            CodeBuilder b;
            auto taken = b.new_label();
            b.function(fn("main"));
            b.push_int(55); // the branch pops only its operand
            if (c.text) b.push_string(c.text);
            else if (c.value.type == kTypeFloat) b.push_float(c.value.as_float());
            else b.push_int(c.value.as_int());
            // Example: "float -0" under JumpIfFalse has truth false, so the jump is taken and
            // @taken becomes 1. Under JumpIfTrue it falls through and @taken becomes 0.
            b.jump(op, taken);
            b.push_int(0);
            store_global(b, "@taken");
            // This receives the 55 pushed first. If the branch had popped more or less than its
            // operand, @below would hold something else.
            store_global(b, "@below");
            b.op(Op::Return);
            b.bind(taken);
            b.push_int(1);
            store_global(b, "@taken");
            store_global(b, "@below");
            b.op(Op::Return);
            h.add_object("t", b);
            h.run("t", fn("main"));
            // The branch is taken exactly when the jump's sense matches the value's truth.
            EXPECT_EQ(h.global_int("@taken"), (op == Op::JumpIfTrue) == c.truth ? 1 : 0);
            EXPECT_EQ(h.global_int("@below"), 55);
        }
    }
}

// Each pass pre-increments @i and pushes the new value, then compares it with 10. The loop leaves
// when the pushed value reaches 10 (1 < 10 … 9 < 10 loop, 10 < 10 exits). The comparison and the
// conditional jump each consume their operands, so the stack does not grow per pass.
TEST(Jumps, BackwardJumpLoops) {
    ScriptHarness h;
    CodeBuilder b;
    auto loop = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.bind(loop);
    // Flags: global scope, int type, no indexes, modifier 1.
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeGlobal, kTypeInt, 0, 1), var_hash("@i")); // ++@i
    b.push_int(10);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, done);
    b.jump(Op::Jump, loop);
    b.bind(done);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@i"), 10);
}

// switch (subject) with the case tests: each case test either falls through (match) or jumps on.
TEST(CaseTests, CompareTheTopWithTheSubject) {
    // subject is pushed first and handed to CaseSubject. top is then pushed and checked by the
    // case test, which falls through on a match and jumps to no_match otherwise.
    struct Case {
        const char* what;
        Op test;
        Value subject, top;
        const char* subject_text; // strings instead, when set
        const char* top_text;
        bool match;
    } const cases[] = {
        {"equal ints", Op::CaseEqual, Value::of_int(3), Value::of_int(3), nullptr, nullptr, true},
        {"unequal ints", Op::CaseEqual, Value::of_int(3), Value::of_int(4), nullptr, nullptr, false},
        {"equal floats", Op::CaseEqual, Value::of_float(1.5f), Value::of_float(1.5f), nullptr, nullptr, true},
        {"strings ignore case", Op::CaseEqual, {}, {}, "Alpha", "aLPHA", true},
        {"different strings", Op::CaseEqual, {}, {}, "alpha", "beta", false},
        {"subject < top", Op::CaseSubjectLess, Value::of_int(2), Value::of_int(5), nullptr, nullptr, true},
        {"subject < top, equal", Op::CaseSubjectLess, Value::of_int(5), Value::of_int(5), nullptr, nullptr, false},
        {"subject < top, strings", Op::CaseSubjectLess, {}, {}, "abc", "abd", true},
        {"top < subject", Op::CaseTopLess, Value::of_int(5), Value::of_int(2), nullptr, nullptr, true},
        {"top < subject, larger top", Op::CaseTopLess, Value::of_int(2), Value::of_int(5), nullptr, nullptr, false},
        {"top <= subject, equal", Op::CaseTopLessEqual, Value::of_int(5), Value::of_int(5), nullptr, nullptr, true},
        {"top <= subject, larger", Op::CaseTopLessEqual, Value::of_int(5), Value::of_int(6), nullptr, nullptr, false},
        {"top >= subject, equal", Op::CaseTopGreaterEqual, Value::of_int(5), Value::of_int(5), nullptr, nullptr, true},
        {"top >= subject, smaller", Op::CaseTopGreaterEqual, Value::of_int(5), Value::of_int(4), nullptr, nullptr, false},
        {"top >= subject, floats", Op::CaseTopGreaterEqual, Value::of_float(1.25f), Value::of_float(1.5f), nullptr, nullptr, true},
    };
    // Pushes the string when text is set, otherwise a float or an int according to the value's
    // type.
    auto push = [](CodeBuilder& b, const Value& v, const char* text) {
        if (text) b.push_string(text);
        else if (v.type == kTypeFloat) b.push_float(v.as_float());
        else b.push_int(v.as_int());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        auto tests = b.new_label(), no_match = b.new_label();
        b.function(fn("main"));
        push(b, c.subject, c.subject_text);
        // CaseSubject jumps to the tests. Falling through here instead would store -1, which no
        // case expects.
        b.jump(Op::CaseSubject, tests);
        b.push_int(-1); // skipped by the jump
        store_global(b, "@match");
        b.op(Op::Return);
        b.bind(tests);
        push(b, c.top, c.top_text);
        // Example: "top <= subject, larger" has subject 5 and top 6. 6 <= 5 fails, so the test
        // jumps to no_match and @match becomes 0.
        b.jump(c.test, no_match);
        b.op(Op::Pop); // the top stays after the test
        b.push_int(1);
        store_global(b, "@match");
        b.op(Op::Return);
        b.bind(no_match);
        // The no_match path also finds the top still on the stack and pops it.
        b.op(Op::Pop);
        b.push_int(0);
        store_global(b, "@match");
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@match"), c.match ? 1 : 0);
        // No message box was raised by any of these comparisons, including the ones between
        // strings.
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

// --- Interrupt targets ----------------------------------------------------------------------------

// main arms a target (A, B, C or all) forward, then waits without end; the target stores @hit.
CodeBuilder interrupt_program(Op arm, bool backward = false) {
    // Forward: main arms the target and waits with -1. Only a taken target stores 1; 3 is stored
    // only if the wait itself ended. Backward: main first jumps over the target, which stores 2,
    // then arms it from behind and waits.
    CodeBuilder b;
    auto target = b.new_label(), wait = b.new_label();
    b.function(fn("main"));
    if (backward) {
        b.jump(Op::Jump, wait);
        b.bind(target);
        b.push_int(2);
        store_global(b, "@hit");
        b.op(Op::Return);
        b.bind(wait);
        // The label bound above lies before this instruction.
        b.jump(arm, target);
        b.push_int(-1);
        sys(b, "wait", 1, true);
        b.op(Op::Return);
    } else {
        b.jump(arm, target);
        b.push_int(-1);
        sys(b, "wait", 1, true);
        b.push_int(3); // an endless wait ends only with the thread
        store_global(b, "@hit");
        b.op(Op::Return);
        b.bind(target);
        b.push_int(1);
        store_global(b, "@hit");
        b.op(Op::Return);
    }
    return b;
}

// In each case, three passes without input must leave main waiting with no @hit. Then the case's
// code is pressed and up to five passes run until one returns a nonzero reason. A, B and C each
// answer one code (130, 131, 136); the all-arm answers any of them.
TEST(Interrupts, InputJumpsToTheMatchingArmedTarget) {
    struct Case {
        const char* what;
        Op arm;
        int input;
        bool taken;
    } const cases[] = {
        {"A by 130", Op::ArmInterruptA, 130, true},
        {"B by 131", Op::ArmInterruptB, 131, true},
        {"C by 136", Op::ArmInterruptC, 136, true},
        {"A not by 131", Op::ArmInterruptA, 131, false},
        {"B not by 136", Op::ArmInterruptB, 136, false},
        {"C not by 130", Op::ArmInterruptC, 130, false},
        {"all by 131", Op::ArmInterruptAll, 131, true},
        {"all by 136", Op::ArmInterruptAll, 136, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        ScriptedInput input;
        h.vm().hooks_ui = &input;
        start(h, interrupt_program(c.arm), fn("main"));
        ScriptEngine& vm = h.vm();
        // With nothing pressed, the thread stays in its endless wait and each pass reports reason
        // 0.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(vm.scheduler_pass(), 0);
        EXPECT_EQ(h.global("@hit"), nullptr);
        input.pressing = true;
        input.pressed_code = c.input;
        int reason = 0;
        for (int i = 0; i < 5 && reason == 0; ++i) reason = vm.scheduler_pass();
        EXPECT_EQ(h.global_int("@hit"), c.taken ? 1 : -12345678);
        // A taken target stores @hit and returns from main, so the pass reports that main was
        // freed. An untaken one keeps every pass at 0.
        EXPECT_EQ(reason, c.taken ? kYieldMainFreed : 0);
    }
}

// B is armed before wait_input, and only skip mode is turned on later. pressing stays false, so
// @hit = 1 can only come from skip mode taking the armed target.
TEST(Interrupts, SkipModeTakesArmedTargets) {
    ScriptHarness h;
    ScriptedInput input;
    h.vm().hooks_ui = &input;
    // wait_input, unlike wait in the main thread, does not end in skip mode.
    CodeBuilder b;
    auto target = b.new_label();
    b.function(fn("main"));
    b.jump(Op::ArmInterruptB, target);
    sys(b, "wait_input", 0, true);
    b.push_int(3);
    store_global(b, "@hit");
    b.op(Op::Return);
    b.bind(target);
    b.push_int(1);
    store_global(b, "@hit");
    b.op(Op::Return);
    start(h, b, fn("main"));
    // The first pass, with skip still off, leaves main blocked in wait_input.
    ASSERT_EQ(h.vm().scheduler_pass(), 0);
    input.skip = true;
    int reason = 0;
    for (int i = 0; i < 5 && reason == 0; ++i) reason = h.vm().scheduler_pass();
    EXPECT_EQ(h.global_int("@hit"), 1);
}

// The input pressed here is the default code 130, which matches A, but A's target lies behind the
// instruction pointer. All five passes must report 0 and @hit must stay unset.
TEST(Interrupts, ATargetBehindTheInstructionPointerIsNotTaken) {
    ScriptHarness h;
    ScriptedInput input;
    h.vm().hooks_ui = &input;
    start(h, interrupt_program(Op::ArmInterruptA, true), fn("main"));
    // This pass runs the jump over the target and the backward arm, and enters the endless wait.
    ASSERT_EQ(h.vm().scheduler_pass(), 0);
    input.pressing = true;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(h.vm().scheduler_pass(), 0);
    EXPECT_EQ(h.global("@hit"), nullptr);
    EXPECT_TRUE(h.vm().find_thread(0)->interrupt[kInterruptA]); // the flag stays for a later arm
}

// The C input arrives during the wait of 5, while nothing is armed, and only sets the thread's C
// flag. The input is released before the arm runs, so the later jump can only come from the stored
// flag.
TEST(Interrupts, ArmingWithTheFlagAlreadySetJumpsAtOnce) {
    ScriptHarness h;
    ScriptedInput input;
    h.vm().hooks_ui = &input;
    CodeBuilder b;
    auto target = b.new_label();
    b.function(fn("main"));
    b.push_int(5);
    sys(b, "wait", 1, true); // the input arrives meanwhile
    b.jump(Op::ArmInterruptC, target);
    b.push_int(0);
    store_global(b, "@hit");
    b.op(Op::Return);
    b.bind(target);
    b.push_int(1);
    store_global(b, "@hit");
    b.op(Op::Return);
    start(h, b, fn("main"));
    ScriptEngine& vm = h.vm();
    input.pressing = true;
    input.pressed_code = 136;
    // With 136 held, the first pass enters the wait and the thread records the C flag.
    ASSERT_EQ(vm.scheduler_pass(), 0);
    ScriptThread* t = vm.find_thread(0);
    ASSERT_TRUE(t && t->interrupt[kInterruptC]);
    input.pressing = false;
    int reason = 0;
    // Up to twenty passes give the wait of 5 time to run out, reach the arm and jump.
    for (int i = 0; i < 20 && reason == 0; ++i) reason = vm.scheduler_pass();
    EXPECT_EQ(reason, kYieldMainFreed);
    EXPECT_EQ(h.global_int("@hit"), 1);
}

// Every target is armed and then disarmed before the wait, so the held input (default 130) must
// never reach the target. Each pass reports 0 while main keeps waiting.
TEST(Interrupts, DisarmedTargetsAreNotTaken) {
    ScriptHarness h;
    ScriptedInput input;
    h.vm().hooks_ui = &input;
    CodeBuilder b;
    auto target = b.new_label();
    b.function(fn("main"));
    b.jump(Op::ArmInterruptAll, target);
    b.op(Op::DisarmInterrupts);
    b.push_int(-1);
    sys(b, "wait", 1, true);
    b.op(Op::Return);
    b.bind(target);
    b.push_int(1);
    store_global(b, "@hit");
    b.op(Op::Return);
    start(h, b, fn("main"));
    input.pressing = true;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(h.vm().scheduler_pass(), 0);
    EXPECT_EQ(h.global("@hit"), nullptr);
}

// --- Block ends and return hooks ---------------------------------------------------------------

// f arms a block end and calls g; g skips to the block end, goes on, and returns into f there.
TEST(BlockEnd, SkipMovesTheArmingFrameAndLetsInnerFramesFinish) {
    // main arms the block end and calls g. g appends "g1", then the skip moves main's instruction
    // pointer to the label. g still runs on, appends "g2" and returns, and main resumes at the
    // block end, so "skipped" never appears.
    ScriptHarness h;
    CodeBuilder b;
    // @order is a global string; each append adds the popped string to it.
    uint16_t order = make_var_flags(kScopeGlobal, kTypeString);
    auto append = [&](const char* s) {
        b.push_string(s);
        b.var(set_pop(AssignOp::AddString), order, var_hash("@order"));
    };
    b.function(fn("g"));
    append("g1");
    b.op(Op::SkipToBlockEnd);
    append("g2");
    b.push_int(0);
    b.op(Op::Return);
    b.function(fn("main"));
    auto end = b.new_label();
    b.jump(Op::ArmBlockEnd, end);
    b.call(true, fn("g"), 0);
    append("skipped");
    b.bind(end);
    append("end");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_text("@order"), "g1g2end");
}

// With no block end armed, the skip is a no-op. Execution reaches the next instructions and no
// message box is raised.
TEST(BlockEnd, SkipWithoutAnArmedBlockEndDoesNothing) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.op(Op::SkipToBlockEnd);
    b.push_int(1);
    store_global(b, "@after");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@after"), 1);
    EXPECT_TRUE(h.platform.boxes.empty());
}

// The armed block end lies behind the instruction pointer, so the skip passes over it and
// execution continues. @where becomes 1 rather than the 2 stored at the label.
TEST(BlockEnd, ABlockEndBehindTheFrameIsPassedOver) {
    ScriptHarness h;
    CodeBuilder b;
    auto end = b.new_label(), body = b.new_label();
    b.function(fn("main"));
    b.jump(Op::Jump, body);
    b.bind(end);
    b.push_int(2);
    store_global(b, "@where");
    b.op(Op::Return);
    b.bind(body);
    b.jump(Op::ArmBlockEnd, end); // behind the instruction pointer
    // The skip finds only the block end behind it, so the next instruction runs.
    b.op(Op::SkipToBlockEnd);
    b.push_int(1);
    store_global(b, "@where");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@where"), 1);
}

// f arms a return hook and runs its body. Its first Return goes to the hook instead of back to
// main. The hook appends "hook" and returns 7, and that is the value main stores.
TEST(ReturnHook, RunsBeforeTheFrameReallyReturns) {
    ScriptHarness h;
    CodeBuilder b;
    uint16_t order = make_var_flags(kScopeGlobal, kTypeString);
    auto append = [&](const char* s) {
        b.push_string(s);
        b.var(set_pop(AssignOp::AddString), order, var_hash("@order"));
    };
    auto hook = b.new_label();
    b.function(fn("f"));
    b.jump(Op::ArmReturnHook, hook);
    append("body");
    b.push_int(5);
    // This Return is diverted to the hook, so main never receives the 5.
    b.op(Op::Return);
    b.bind(hook);
    append("hook");
    b.push_int(7);
    b.op(Op::Return);
    b.function(fn("main"));
    b.call(false, fn("f"), 0);
    store_global(b, "@r");
    append("main");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_text("@order"), "bodyhookmain");
    EXPECT_EQ(h.global_int("@r"), 7); // the hook's return is the frame's real return
}

} // namespace
} // namespace tavrin
