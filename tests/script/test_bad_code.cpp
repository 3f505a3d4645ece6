// Hand-made and damaged code: every fault is a script error report, never a crash or a read
// outside the code or the stack.
#include <gtest/gtest.h>

#include <functional>

#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// Counts boxes containing the text, not occurrences: a box mentioning it twice adds one.
size_t count_boxes(const ScriptHarness& h, std::string_view text) {
    size_t n = 0;
    for (const std::string& b : h.platform.boxes)
        if (b.find(text) != std::string::npos) ++n;
    return n;
}

// The message of a report without its printf arguments: the part before the first '%'.
std::string stem(const char* format) {
    std::string s(format);
    // Without a '%', find gives npos and substr returns the whole format. For example, "abc%d"
    // becomes "abc".
    return s.substr(0, s.find('%'));
}

struct BadCase {
    const char* what;
    std::function<void(CodeBuilder&)> emit; // the bad part, in "main" before "@after = 1; return"
    std::string report;                      // expected in a box
    // When false, the fault ends the thread, so "@after" must never be stored.
    bool goes_on;                            // execution continues after the bad part
};

TEST(BadCode, FaultsAreReportedAndExecutionGoesOnWhereItCan) {
    const BadCase cases[] = {
        {"undefined opcode", [](CodeBuilder& b) { b.op(uint16_t{0x0102}); }, stem(msg::kUndefinedCode), true},
        {"undefined opcode in the assignment range", [](CodeBuilder& b) { b.var(uint16_t{0x01B6}, 0, 0); },
         stem(msg::kUndefinedCode), true},
        {"binary operator on an empty stack", [](CodeBuilder& b) { b.op(Op::AddInt); }, stem(msg::kStackUnderflow), true},
        {"pop of an empty stack", [](CodeBuilder& b) { b.op(Op::Pop); }, stem(msg::kStackUnderflow), true},
        {"string compare on an empty stack", [](CodeBuilder& b) { b.op(Op::EqString); }, stem(msg::kStackUnderflow), true},
        {"branch on an empty stack",
         [](CodeBuilder& b) {
             // The label is bound right after the jump, so the branch target is valid either way.
             // The only fault is the missing condition value.
             auto l = b.new_label();
             b.jump(Op::JumpIfTrue, l);
             b.bind(l);
         },
         stem(msg::kStackUnderflow), true},
        {"system call with more arguments than the stack holds",
         [](CodeBuilder& b) { b.sys(true, syscall_hash("timer"), 5); }, stem(msg::kStackUnderflow), true},
        {"call with more arguments than the stack holds", [](CodeBuilder& b) { b.call(true, fn("main"), 3); },
         stem(msg::kStackUnderflow), true},
        {"element assignment without its indexes",
         [](CodeBuilder& b) {
             // The flags claim two indexes, but nothing was pushed for them.
             b.var(static_cast<uint16_t>(kAssignElementPop), make_var_flags(kScopeGlobal, kTypeInt, 2), var_hash("@a"));
         },
         stem(msg::kStackUnderflow), true},
        {"jump target beyond the code",
         [](CodeBuilder& b) {
             b.op(Op::Jump);
             b.u32(100000);
         },
         stem(msg::kBadJumpTarget), true},
        {"jump target before the code",
         [](CodeBuilder& b) {
             b.push_int(1);
             b.op(Op::JumpIfTrue);
             // The branch condition 1 is pushed first, so the only fault is the target.
             b.u32(static_cast<uint32_t>(-100000));
         },
         stem(msg::kBadJumpTarget), true},
        {"interrupt target outside the code",
         [](CodeBuilder& b) {
             b.op(Op::ArmInterruptA);
             b.u32(0x7FFFFFFF);
         },
         stem(msg::kBadJumpTarget), true},
        {"return hook outside the code",
         [](CodeBuilder& b) {
             b.op(Op::ArmReturnHook);
             b.u32(0x40000000);
         },
         stem(msg::kBadJumpTarget), true},
        {"computed jump with no entries",
         [](CodeBuilder& b) {
             // Index 0 is asked of a table with zero entries, so there is no target to take.
             b.push_int(0);
             b.op(Op::JumpTable);
             b.u16(0);
         },
         stem(msg::kBadJumpTarget), true},
        {"computed jump entry outside the code",
         [](CodeBuilder& b) {
             b.push_int(0);
             b.op(Op::JumpTable);
             b.u16(1);
             b.u32(0x10000000);
         },
         stem(msg::kBadJumpTarget), true},
        {"local slot above the stack",
         [](CodeBuilder& b) {
             // The Pop after the load keeps the stack balanced if the load goes on after its
             // report.
             b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, 500);
             b.op(Op::Pop);
         },
         stem(msg::kBadLocalSlot), true},
        {"local slot below the stack",
         [](CodeBuilder& b) {
             b.push_int(3);
             b.var(set_pop(AssignOp::SetInt), make_var_flags(kScopeLocal, kTypeInt), 0, -300);
         },
         stem(msg::kBadLocalSlot), true},
        {"local string slot outside the stack",
         [](CodeBuilder& b) {
             b.push_string("s");
             b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeLocal, kTypeString), 0, 32000);
         },
         stem(msg::kBadLocalSlot), true},
        {"scope number that does not exist",
         [](CodeBuilder& b) {
             // Scope 5 is reported as undefined code, not as a bad slot or variable.
             b.var(static_cast<uint16_t>(Op::Load), make_var_flags(5, kTypeInt), var_hash("@x"));
             b.op(Op::Pop);
         },
         stem(msg::kUndefinedCode), true},
        {"element load with no indexes",
         [](CodeBuilder& b) {
             b.var(static_cast<uint16_t>(Op::LoadElement), make_var_flags(kScopeGlobal, kTypeInt, 0), var_hash("@a"));
             b.op(Op::Pop);
         },
         stem(msg::kBadIndexCount), true},
        {"element load with five indexes",
         [](CodeBuilder& b) {
             // Five indexes are pushed, so only the count of five is at fault. The pops that
             // follow drop whatever is left, and any extra pop only adds an underflow report,
             // which the check of at least one allows.
             for (int i = 0; i < 5; ++i) b.push_int(0);
             b.var(static_cast<uint16_t>(Op::LoadElement), make_var_flags(kScopeGlobal, kTypeInt, 5), var_hash("@a"));
             for (int i = 0; i < 6; ++i) b.op(Op::Pop);
         },
         stem(msg::kBadIndexCount), true},
        {"unknown system call", [](CodeBuilder& b) { b.sys(true, 0xDEADBEEF, 0); }, "DEADBEEF", true},
        {"locals with a count beyond the code",
         [](CodeBuilder& b) {
             // A count of 0xFFFF runs past the end of the code. These last cases end the thread,
             // so "@after" stays undefined.
             b.op(Op::Locals);
             b.u16(0xFFFF);
         },
         msg::kCodeOverrun, false},
        {"argument check with a count beyond the code",
         [](CodeBuilder& b) {
             b.op(Op::ArgCheck);
             b.u16(0xFFFF);
         },
         msg::kCodeOverrun, false},
        {"computed jump with a count beyond the code",
         [](CodeBuilder& b) {
             b.push_int(0);
             b.op(Op::JumpTable);
             b.u16(0xFFFF);
         },
         msg::kCodeOverrun, false},
        {"string constant longer than the code",
         [](CodeBuilder& b) {
             b.op(Op::PushString);
             b.u16(0xFFFF);
         },
         msg::kCodeOverrun, false},
    };
    // Each case gets a fresh harness, so boxes and globals from one case cannot satisfy another.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        c.emit(b);
        b.push_int(1);
        store_global(b, "@after");
        b.op(Op::Return);
        h.add_object("t", b);
        // Even faulty code must end with the main thread freed, not with a crash or a hang.
        EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
        EXPECT_GE(count_boxes(h, c.report), 1u);
        if (c.goes_on) EXPECT_EQ(h.global_int("@after"), 1);
        else EXPECT_EQ(h.global("@after"), nullptr);
    }
}

TEST(BadCode, UndefinedOpcodeContinuesAtTheNextWord) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // Only the two-byte opcode word is skipped. The push and store that follow still run, giving
    // "@r" = 7.
    b.op(uint16_t{0x0777});
    b.push_int(7);
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@r"), 7);
    // There is exactly one report, and its text carries the opcode in hexadecimal.
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_NE(h.platform.boxes[0].find("0777"), std::string::npos);
}

// Code that ends without a return, or with an instruction cut short, ends its thread with a report.
TEST(BadCode, RunningOffTheEndEndsTheThread) {
    struct Case {
        const char* what;
        std::function<void(CodeBuilder&)> tail;
    } const cases[] = {
        {"no return", [](CodeBuilder&) {}},
        {"int operand cut short", [](CodeBuilder& b) { b.raw(std::string("\x00\x08\x01", 3)); }},
        {"float operand cut short", [](CodeBuilder& b) { b.raw(std::string("\x03\x08\x01\x02", 4)); }},
        {"system call operand cut short", [](CodeBuilder& b) { b.raw(std::string("\x35\x08\x01\x02", 4)); }},
        {"half an opcode", [](CodeBuilder& b) { b.raw(std::string("\x2B", 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        // "@before" is stored before the tail, which proves execution reached the faulty end. Each
        // tail ends the thread with a code overrun report, leaving no threads.
        b.push_int(1);
        store_global(b, "@before");
        c.tail(b);
        h.add_object("t", b);
        EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
        EXPECT_EQ(h.global_int("@before"), 1);
        EXPECT_GE(count_boxes(h, msg::kCodeOverrun), 1u);
        EXPECT_TRUE(h.vm().threads.empty());
    }
}

// A call instruction whose cache field holds garbage (it is 0 in compiled files) still reaches
// the function by its hash.
TEST(BadCode, AGarbageCallCacheIsLookedUpAgain) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("f"));
    b.push_int(5);
    store_global(b, "@r");
    b.op(Op::Return);
    b.function(fn("main"));
    // A hand-built call: the opcode, the target hash, the 0xFFFFFF00 cache field and a trailing
    // 16-bit field of 0.
    b.op(Op::CallDiscard);
    b.u32(fn("f"));
    b.u32(0xFFFFFF00);
    b.u16(0);
    b.op(Op::Return);
    h.add_object("t", b);
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 5);
}

TEST(BadCode, ACallToAnUnknownFunctionIsReportedUntilCancelled) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.call(true, fn("nowhere"), 0);
    b.op(Op::Return);
    h.add_object("t", b);
    // The run returns 1000 - 1 rather than kYieldMainFreed, and the report is shown exactly 11
    // times.
    EXPECT_EQ(h.run("t", fn("main")), 1000 - 1);
    EXPECT_EQ(count_boxes(h, stem(msg::kFunctionNotFound)), 11u);
}

// A callee that pops below its own frame takes nothing of the caller's that it did not own.
TEST(BadCode, ACalleePoppingBelowItsFrameStillReturns) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("f"));
    // "f" has an empty frame, so these pops reach below it. The caller's 11 and 12 must not be
    // lost, and execution continues through "@after".
    for (int i = 0; i < 4; ++i) b.op(Op::Pop);
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_int(11);
    b.push_int(12);
    b.call(false, fn("f"), 0);
    store_global(b, "@r");
    b.push_int(1);
    store_global(b, "@after");
    b.op(Op::Return);
    h.add_object("t", b);
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@after"), 1);
    EXPECT_GE(count_boxes(h, stem(msg::kStackUnderflow)), 1u);
}

TEST(BadCode, UnknownSystemCallsLeaveTheStackAsBefore) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(99);
    b.push_int(1);
    b.push_string("two");
    // The two arguments, 1 and "two", are removed and no result is pushed. The store then takes
    // the 99 below them, so "@r" = 99.
    b.sys(true, 0x0BADF00D, 2);
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@r"), 99);
    EXPECT_EQ(count_boxes(h, "0BADF00D"), 1u);
}

} // namespace
} // namespace tavrin
