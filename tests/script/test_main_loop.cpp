// The outer loop: "$init@GLOBAL" once, the start event, restarts with a fresh reset, the exits.
#include <gtest/gtest.h>

#include "shell/main_loop.h"
#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// Gives the scope and type flags for an int in the persistent scope. This file reads its results
// back from that scope after run_game has ended and the game has restarted several times.
uint16_t persistent_int() { return make_var_flags(kScopePersistent, kTypeInt); }
// Emits "name += 1" by pushing 1 and popping it into the variable with an add-int assignment. A
// leading '#' selects the persistent scope and any other name the global scope, so "#runs" keeps
// counting across restarts while "@fresh" is reset.
void count(CodeBuilder& b, std::string_view name) {
    b.push_int(1);
    b.var(set_pop(AssignOp::AddInt), name[0] == '#' ? persistent_int() : make_var_flags(kScopeGlobal, kTypeInt),
          var_hash(name));
}
// Loads a value by scope flags, hash and slot, then stores it into the persistent variable `to`.
// Locals are addressed with hash 0 and a negative slot. The value of `type` chooses between the
// string and int set operations.
void copy_to_persistent(CodeBuilder& b, uint16_t load_flags, uint32_t hash, int16_t slot, std::string_view to, int32_t type) {
    b.var(static_cast<uint16_t>(Op::Load), load_flags, hash, slot);
    AssignOp op = type == kTypeString ? AssignOp::SetString : AssignOp::SetInt;
    b.var(set_pop(op), make_var_flags(kScopePersistent, type), var_hash(to));
}

// Runs the whole outer loop and returns the code carried by ExitCalled. The value -1000 means
// run_game returned without exiting, and no test here expects it.
int run_until_exit(ScriptHarness& h) {
    try {
        run_game(*h.engine);
    } catch (const ExitCalled& e) {
        return e.code;
    }
    return -1000;
}

const Value* persistent(ScriptHarness& h, std::string_view name) { return h.vm().persistent.find(var_hash(name), -1); }
// A missing variable reads as -12345678 rather than 0, so it fails every equality check below,
// including the expected zeros.
int32_t persistent_int(ScriptHarness& h, std::string_view name) {
    const Value* v = persistent(h, name);
    return v ? v->as_int() : -12345678;
}

// start: $init@GLOBAL counts and hooks the start event; the hook records what it receives; the
// entry counts its runs and the "@" counter it sees, waits and ends, so the game restarts.
CodeBuilder start_object() {
    CodeBuilder b;
    b.function(fn("on_start"));
    count(b, "#starts");
    // The hook's arguments are read as locals. Slot -1 goes to #argc, which the test expects to be
    // 3. Slots -2 and -4 are read as ints and slot -3 as a string, matching the checks on #arg0,
    // #arg2 and #arg1.
    copy_to_persistent(b, make_var_flags(kScopeLocal, kTypeInt), 0, -1, "#argc", kTypeInt);
    copy_to_persistent(b, make_var_flags(kScopeLocal, kTypeInt), 0, -2, "#arg0", kTypeInt);
    copy_to_persistent(b, make_var_flags(kScopeLocal, kTypeInt), 0, -4, "#arg2", kTypeInt);
    copy_to_persistent(b, make_var_flags(kScopeLocal, kTypeString), 0, -3, "#arg1", kTypeString);
    b.op(Op::Return);
    b.function(fn("init"));
    count(b, "#inits");
    b.push_int(static_cast<int32_t>(fn("on_start")));
    b.push_string(kStartEventName);
    sys(b, "event_hook", 2, true);
    b.op(Op::Return);
    b.entry();
    count(b, "#runs");
    // If globals survived a restart, this counter would climb with the run count. Its copy in
    // #fresh is expected to stay at 1.
    count(b, "@fresh");
    copy_to_persistent(b, make_var_flags(kScopeGlobal, kTypeInt), var_hash("@fresh"), 0, "#fresh", kTypeInt);
    b.push_int(100);
    sys(b, "wait", 1, true);
    b.op(Op::Return);
    return b;
}

TEST(MainLoop, InitRunsOnceAndTheGameRestartsWhenTheMainThreadEnds) {
    ScriptHarness h;
    h.add_object("start", start_object()); // fn("init") is "$init@GLOBAL"
    // The limit bounds the outer loop. The test then expects exit code 2 and between 5 and 10
    // runs, without pinning the exact count.
    h.vm().set_run_limit(1000);
    EXPECT_EQ(run_until_exit(h), 2);
    EXPECT_EQ(persistent_int(h, "#inits"), 1);
    int32_t runs = persistent_int(h, "#runs");
    EXPECT_GE(runs, 5);
    EXPECT_LE(runs, 10);
    EXPECT_EQ(persistent_int(h, "#starts"), runs);      // the permanent hook saw every start
    EXPECT_EQ(persistent_int(h, "#fresh"), 1);          // "@" variables begin anew each time
    EXPECT_EQ(persistent_int(h, "#argc"), 3);
    EXPECT_EQ(persistent_int(h, "#arg0"), 0); // no game was loaded
    EXPECT_EQ(persistent_int(h, "#arg2"), 0);
    const Value* arg1 = persistent(h, "#arg1");
    ASSERT_TRUE(arg1 && arg1->type == kTypeString);
    EXPECT_EQ(h.vm().heap.text(arg1->payload), "");
    // The streamed message is built only when the expectation fails, so boxes[0] is read only when
    // the vector is not empty.
    EXPECT_TRUE(h.platform.boxes.empty()) << h.platform.boxes[0];
}

TEST(MainLoop, SystemEndExitsWithZero) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(crc32("$init@GLOBAL"));
    b.op(Op::Return);
    b.entry();
    count(b, "#runs");
    // The test expects system_end to leave with code 0 during the first run, so #runs stays at 1
    // and no restart follows.
    sys(b, "system_end", 0, true);
    b.op(Op::Return);
    h.add_object("start", b);
    h.vm().set_run_limit(5000);
    EXPECT_EQ(run_until_exit(h), 0);
    EXPECT_EQ(persistent_int(h, "#runs"), 1);
}

TEST(MainLoop, AMissingInitFunctionEndsTheProgram) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("other"));
    b.op(Op::Return);
    b.entry();
    b.op(Op::Return);
    h.add_object("start", b);
    // Without the init function, the program ends with -1 after a single box; there are no
    // retries.
    EXPECT_EQ(run_until_exit(h), -1);
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_EQ(h.platform.boxes[0], msg::kNoInitFunction);
}

TEST(MainLoop, AStartObjectWithoutEntryIsReportedInBothModesUntilCancelled) {
    for (bool distribution : {false, true}) {
        SCOPED_TRACE(distribution);
        ScriptHarness h; // answers Retry ten times, then Cancel
        h.engine->diag.set_distribution_mode(distribution);
        CodeBuilder b;
        b.function(fn("init"));
        b.op(Op::Return);
        h.add_object("start", b);
        EXPECT_EQ(run_until_exit(h), -1);
        char expected[256];
        std::snprintf(expected, sizeof expected, msg::kNoEntryFunction, "start.tvs");
        // Eleven boxes are expected: ten reports answered with Retry and a final one answered with
        // Cancel.
        ASSERT_EQ(h.platform.boxes.size(), 11u);
        EXPECT_EQ(h.platform.boxes.back(), expected);
    }
}

TEST(MainLoop, CallFuncWithoutItsOwnArgumentsTakesNothingFromTheCaller) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // Because call_func is given one argument, it consumes only "start". The Pop drops the call's
    // result, which leaves 41 on top for store_global.
    b.push_int(41); // the caller's own entry, below the call's single argument
    b.push_string("start");
    sys(b, "call_func", 1);
    b.op(Op::Pop);
    store_global(b, "@kept");
    b.op(Op::Return);
    h.add_object("start", b);
    h.run("start", fn("main"));
    EXPECT_EQ(h.global_int("@kept"), 41);
    EXPECT_EQ(h.platform.boxes.size(), 1u);
}

} // namespace
} // namespace tavrin
