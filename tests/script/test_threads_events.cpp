// Script threads (creation, ids, end processing, restart functions, children), event hooks, and
// the waits on the virtual clock.
#include <gtest/gtest.h>

#include <functional>

#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// start loads the object without running it: it resets the game, loads "t" and points thread 0's
// frame at the function. The caller then drives scheduler_pass itself, one pass at a time.
void start(ScriptHarness& h, const CodeBuilder& b, uint32_t function) {
    h.add_object("t", b);
    ScriptEngine& vm = h.vm();
    vm.game_reset();
    vm.objects.load("t");
    vm.find_thread(0)->frame().ip = *vm.objects.find_function(function, 0);
}

bool has_box(const ScriptHarness& h, const char* text) {
    for (const std::string& b : h.platform.boxes)
        if (b.find(text) != std::string::npos) return true;
    return false;
}

// append concatenates s onto @order, so the tests read the order in which threads and hooks ran
// from that one string. @order stays absent if nothing is ever appended.
void append(CodeBuilder& b, const char* s) {
    b.push_string(s);
    b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@order"));
}
// A wait of -1 is used below to park a thread until something else ends it.
void wait_ms(CodeBuilder& b, int32_t ms) {
    b.push_int(ms);
    sys(b, "wait", 1, true);
}
// When store_id is given, the call's result (the new thread's id) is stored in that global. The
// last sys argument is true exactly when no store follows.
void create(CodeBuilder& b, std::string_view function, const char* store_id = nullptr, bool child = false) {
    b.push_int(static_cast<int32_t>(fn(function)));
    sys(b, child ? "thread_create_child" : "thread_create", 1, store_id == nullptr);
    if (store_id) store_global(b, store_id);
}

// --- Threads ----------------------------------------------------------------------------------------

TEST(Threads, IdsStartAtTheRandomBaseAndCountUp) {
    ScriptHarness h;
    // The C library generator seeded with 1 first gives 41: the counter starts at 41 x 65536.
    CodeBuilder b;
    b.function(fn("idle"));
    b.push_int(0);
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "idle", "@id1");
    create(b, "idle", "@id2");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    // 41 x 65536 = 2686976, and the next thread created gets 2686977.
    EXPECT_EQ(h.global_int("@id1"), 41 * 65536);
    EXPECT_EQ(h.global_int("@id2"), 41 * 65536 + 1);
}

TEST(Threads, ArgumentsArriveInTheNewThread) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("worker"));
    // The worker declares an int and a string. The first argument after the function id arrives at
    // local -2 and the second at -3, so 12 goes to @a and "second" to @b.
    b.types(Op::ArgCheck, {kTypeInt, kTypeString});
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -2);
    store_global(b, "@a");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, -3);
    store_global(b, "@b", kTypeString);
    b.push_int(0);
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_string("second");
    b.push_int(12);
    b.push_int(static_cast<int32_t>(fn("worker")));
    sys(b, "thread_create", 3, true);
    // The wait gives the new thread a pass to run before main returns; main's end would otherwise
    // end the worker.
    wait_ms(b, 10);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@a"), 12);
    EXPECT_EQ(h.global_text("@b"), "second");
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(Threads, AThreadCreatedInAPassStartsInTheNextPass) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("worker"));
    append(b, "w");
    wait_ms(b, -1);
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "worker");
    append(b, "m");
    wait_ms(b, -1);
    b.op(Op::Return);
    start(h, b, fn("main"));
    // In the first pass main creates the worker, appends "m" and parks. The worker already counts
    // as one of the two threads but has not run yet, and runs only in the second pass.
    ASSERT_EQ(h.vm().scheduler_pass(), 0);
    EXPECT_EQ(h.global_text("@order"), "m");
    EXPECT_EQ(h.vm().threads.size(), 2u);
    ASSERT_EQ(h.vm().scheduler_pass(), 0);
    EXPECT_EQ(h.global_text("@order"), "mw");
}

// A worker with return hooks in two frames; main ends it with thread_end.
TEST(Threads, ThreadEndRunsEveryReturnHookInnermostFirst) {
    ScriptHarness h;
    CodeBuilder b;
    // Each frame arms its own return hook. On thread_end they run innermost first, "i" then "o",
    // and neither "not reached" nor "after call" is ever appended.
    auto inner_hook = b.new_label(), outer_hook = b.new_label();
    b.function(fn("inner"));
    b.jump(Op::ArmReturnHook, inner_hook);
    wait_ms(b, -1);
    append(b, "not reached");
    b.op(Op::Return);
    b.bind(inner_hook);
    append(b, "i");
    b.op(Op::Return);
    b.function(fn("worker"));
    b.jump(Op::ArmReturnHook, outer_hook);
    b.call(true, fn("inner"), 0);
    append(b, "after call");
    b.op(Op::Return);
    b.bind(outer_hook);
    append(b, "o");
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "worker", "@w");
    // The 20 ms wait lets the worker reach its endless wait inside inner before thread_end
    // arrives.
    wait_ms(b, 20);
    load_global(b, "@w");
    sys(b, "thread_end", 1, true);
    wait_ms(b, 20);
    load_global(b, "@w");
    sys(b, "thread_is_exist", 1);
    store_global(b, "@exists");
    b.op(Op::Return);
    h.add_object("t", b);
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_text("@order"), "io");
    EXPECT_EQ(h.global_int("@exists"), 0);
}

TEST(Threads, ThreadIsExistAndEndingThreadZero) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("worker"));
    wait_ms(b, -1);
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "worker", "@w");
    load_global(b, "@w");
    sys(b, "thread_is_exist", 1);
    store_global(b, "@alive");
    b.push_int(12345);
    sys(b, "thread_is_exist", 1);
    store_global(b, "@unknown");
    b.push_int(0);
    // Ending thread 0, the main thread, is refused with the kThreadZeroEnd box, and main carries
    // on to set @main_goes_on.
    sys(b, "thread_end", 1, true); // refused with a report
    b.push_int(1);
    store_global(b, "@main_goes_on");
    b.op(Op::Return);
    h.add_object("t", b);
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@alive"), 1);
    EXPECT_EQ(h.global_int("@unknown"), 0);
    EXPECT_EQ(h.global_int("@main_goes_on"), 1);
    EXPECT_TRUE(has_box(h, msg::kThreadZeroEnd));
}

TEST(Threads, ARestartFunctionRunsOnceWhenTheThreadEnds) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("again"));
    append(b, "r");
    b.op(Op::Return);
    b.function(fn("worker"));
    b.push_int(static_cast<int32_t>(fn("again")));
    // The worker registers "again" and then returns normally. "again" runs once after "w", giving
    // "wr", and the thread no longer exists after that.
    sys(b, "thread_restart_func", 1, true);
    append(b, "w");
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "worker", "@w");
    wait_ms(b, 50);
    load_global(b, "@w");
    sys(b, "thread_is_exist", 1);
    store_global(b, "@exists");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_text("@order"), "wr");
    EXPECT_EQ(h.global_int("@exists"), 0);
}

TEST(Threads, AChildEndsWithItsParent) {
    ScriptHarness h;
    CodeBuilder b;
    auto hook = b.new_label();
    b.function(fn("child"));
    b.jump(Op::ArmReturnHook, hook);
    wait_ms(b, -1);
    b.op(Op::Return);
    b.bind(hook);
    append(b, "c");
    b.op(Op::Return);
    b.function(fn("parent"));
    // The child is parked in an endless wait. When the parent returns after appending "p", the
    // child is ended through its hook, giving "pc".
    create(b, "child", "@child", true);
    wait_ms(b, 10);
    append(b, "p");
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "parent");
    wait_ms(b, 100);
    load_global(b, "@child");
    sys(b, "thread_is_exist", 1);
    store_global(b, "@child_exists");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_text("@order"), "pc");
    EXPECT_EQ(h.global_int("@child_exists"), 0);
}

TEST(Threads, TheMainThreadsEndEndsTheOthersThroughTheirHooks) {
    ScriptHarness h;
    CodeBuilder b;
    auto hook = b.new_label();
    b.function(fn("worker"));
    b.jump(Op::ArmReturnHook, hook);
    wait_ms(b, -1);
    b.op(Op::Return);
    b.bind(hook);
    append(b, "w");
    b.op(Op::Return);
    b.function(fn("main"));
    // Two workers wait forever with hooks armed. When main returns, each one's hook runs after
    // main's "m", and no thread is left.
    create(b, "worker");
    create(b, "worker");
    wait_ms(b, 10);
    append(b, "m");
    b.op(Op::Return);
    h.add_object("t", b);
    EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_text("@order"), "mww");
    EXPECT_TRUE(h.vm().threads.empty());
}

// --- Events --------------------------------------------------------------------------------------

TEST(Events, HooksGoAtTheTailOrTheHead) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("f1"));
    b.op(Op::Return);
    b.function(fn("f2"));
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_int(static_cast<int32_t>(fn("f1")));
    b.push_string("ev");
    // event_hook adds at the tail and event_hook_head at the head, so f2 (functions[1], defined
    // second) comes first. The event is keyed by the CRC-32 of its name, and the owner is thread
    // 0, the thread that hooked it.
    sys(b, "event_hook", 2, true);
    b.push_int(static_cast<int32_t>(fn("f2")));
    b.push_string("ev");
    sys(b, "event_hook_head", 2, true);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    const ScriptObject* o = h.vm().objects.find_loaded("T.TVO");
    ASSERT_EQ(h.vm().event_hooks.size(), 2u);
    EXPECT_EQ(h.vm().event_hooks.front().target, o->address_of(o->functions[1].offset)); // f2
    EXPECT_EQ(h.vm().event_hooks.back().target, o->address_of(o->functions[0].offset));  // f1
    EXPECT_EQ(h.vm().event_hooks.front().event, crc32("ev"));
    EXPECT_EQ(h.vm().event_hooks.front().owner, 0);
}

// The hook stores its two arguments; do_event runs it in its owner thread.
TEST(Events, DoEventPassesTheArgumentsAndUnhookStopsIt) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("on_ev"));
    b.types(Op::ArgCheck, {kTypeInt, kTypeString});
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -2);
    b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeGlobal, kTypeInt), var_hash("@sum"));
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, -3);
    b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@order"));
    b.push_int(99);
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_int(static_cast<int32_t>(fn("on_ev")));
    b.push_string("ev");
    sys(b, "event_hook", 2, true);
    // The event's name is pushed last, above its arguments "x" and 5. The hook gets 5 at local -2
    // and "x" at local -3.
    b.push_int(1000); // below the call: the event's result must not disturb it
    b.push_string("x");
    b.push_int(5);
    b.push_string("ev");
    sys(b, "do_event", 3, true);
    append(b, "|");
    b.push_int(static_cast<int32_t>(fn("on_ev")));
    b.push_string("ev");
    sys(b, "event_unhook", 2, true);
    b.push_string("y");
    b.push_int(7);
    b.push_string("ev");
    sys(b, "do_event", 3); // the kept result: int 0
    // The result of the second do_event is popped first, then the 1000 from below the first call,
    // which shows that the first event's return value 99 was not left on the stack.
    store_global(b, "@result");
    store_global(b, "@below");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    // A sum of 5 means only the first event ran a hook; the 7 raised after unhooking was never
    // added.
    EXPECT_EQ(h.global_int("@sum"), 5);
    EXPECT_EQ(h.global_text("@order"), "x|");
    EXPECT_EQ(h.global_int("@result"), 0);
    EXPECT_EQ(h.global_int("@below"), 1000);
    EXPECT_TRUE(h.vm().event_hooks.empty());
    EXPECT_TRUE(h.platform.boxes.empty());
}

// A worker owns a hook; main raises the event; the hook runs in the worker (its "%" variables).
TEST(Events, HooksRunInTheirOwnerOrInTheGivenThread) {
    struct Case {
        const char* what;
        bool in_main; // do_event_in(-1) from main instead of do_event
    } const cases[] = {{"do_event runs in the owner", false}, {"do_event_in -1 runs in the current thread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("on_ev"));
        b.push_int(1);
        // %mark is thread-scoped, so whichever thread reads 1 afterwards is the one the hook ran
        // in.
        b.var(set_pop(AssignOp::SetInt), make_var_flags(kScopeThread, kTypeInt), var_hash("%mark"));
        b.op(Op::Return);
        b.function(fn("worker"));
        b.push_int(static_cast<int32_t>(fn("on_ev")));
        b.push_string("ev");
        sys(b, "event_hook", 2, true);
        wait_ms(b, 30);
        b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeThread, kTypeInt), var_hash("%mark"));
        store_global(b, "@worker_mark");
        b.op(Op::Return);
        b.function(fn("main"));
        create(b, "worker");
        wait_ms(b, 10);
        if (c.in_main) {
            b.push_string("ev");
            b.push_int(-1);
            sys(b, "do_event_in", 2, true);
        } else {
            b.push_string("ev");
            sys(b, "do_event", 1, true);
        }
        // Main waits 10 + 50 ms while the worker's 30 ms wait ends in between, so the worker reads
        // its mark after the event has been raised and before main reads its own.
        wait_ms(b, 50);
        b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeThread, kTypeInt), var_hash("%mark"));
        store_global(b, "@main_mark");
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@worker_mark"), c.in_main ? 0 : 1);
        EXPECT_EQ(h.global_int("@main_mark"), c.in_main ? 1 : 0);
    }
}

TEST(Events, AHookWhoseOwnerIsGoneIsRemoved) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("on_ev"));
    append(b, "h");
    b.op(Op::Return);
    b.function(fn("worker"));
    b.push_int(static_cast<int32_t>(fn("on_ev")));
    b.push_string("ev");
    // The worker hooks and returns at once, so by the time main raises the event its owner is
    // gone. The hook is dropped without running, and @order is never created.
    sys(b, "event_hook", 2, true);
    b.op(Op::Return);
    b.function(fn("main"));
    create(b, "worker");
    wait_ms(b, 20);
    b.push_string("ev");
    sys(b, "do_event", 1, true);
    wait_ms(b, 20);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global("@order"), nullptr);
    EXPECT_TRUE(h.vm().event_hooks.empty());
}

// --- Waits and the clock -------------------------------------------------------------------------

// main: @t0 = timer; <body>; @t1 = timer. The virtual time passed is measured around the run.
struct TimedRun {
    // script_ms is measured with the script's timer, which time_scale changes; timer_ms is the
    // virtual clock read directly, outside the script.
    int32_t script_ms; // @t1 - @t0
    uint32_t timer_ms; // virtual time that passed
    int reason;
};
TimedRun run_timed(ScriptHarness& h, const std::function<void(CodeBuilder&)>& body) {
    CodeBuilder b;
    b.function(fn("main"));
    sys(b, "timer", 0);
    store_global(b, "@t0");
    body(b);
    sys(b, "timer", 0);
    store_global(b, "@t1");
    b.op(Op::Return);
    h.add_object("t", b);
    uint32_t before = h.vm().clock.timer();
    int reason = h.run("t", fn("main"));
    // The unsigned subtraction gives the virtual time that passed during the run.
    return {h.global_int("@t1") - h.global_int("@t0"), h.vm().clock.timer() - before, reason};
}

TEST(Waits, DeadlinesTwelveHoursOrMoreAheadEndAtOnce) {
    struct Case {
        int32_t ms;
        int32_t min, max;
    } const cases[] = {{0, 0, 15}, {1000, 1000, 1015}, {60'000, 60'000, 60'015},
                       {43'300'000, 0, 15}, {50'000'000, 0, 15}, {INT32_MAX, 0, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        ScriptHarness h;
        TimedRun r = run_timed(h, [&](CodeBuilder& b) { wait_ms(b, c.ms); });
        EXPECT_EQ(r.reason, kYieldMainFreed);
        EXPECT_GE(r.script_ms, c.min);
        EXPECT_LE(r.script_ms, c.max);
    }
}

TEST(Waits, TimerSyncGivesDriftFreePeriods) {
    ScriptHarness h;
    TimedRun r = run_timed(h, [](CodeBuilder& b) {
        sys(b, "timer", 0);
        store_global(b, "@base");
        for (int i = 0; i < 5; ++i) {
            // timer_sync is given the period 100 and the base, and returns the next base. Because
            // each step adds to the previous base instead of to the current time, five steps come
            // to exactly 500 even if the passes run late.
            b.push_int(100);
            load_global(b, "@base");
            sys(b, "timer_sync", 2);
            store_global(b, "@base");
        }
    });
    EXPECT_EQ(h.global_int("@base") - h.global_int("@t0"), 500);
    EXPECT_GE(r.script_ms, 500);
    EXPECT_LE(r.script_ms, 510);
}

TEST(Waits, TimerSyncFarFromTheBaseStartsFromNow) {
    ScriptHarness h;
    TimedRun r = run_timed(h, [](CodeBuilder& b) {
        b.push_int(100);
        // A base this far behind the clock is not caught up step by step: the next period starts
        // from now, so the wait is about 100 ms and @next lands at least 90 ms after @t0.
        b.push_int(-5'000'000); // far behind the clock
        sys(b, "timer_sync", 2);
        store_global(b, "@next");
    });
    EXPECT_GE(r.script_ms, 100);
    EXPECT_LE(r.script_ms, 110);
    EXPECT_GE(h.global_int("@next") - h.global_int("@t0"), 90);
}

TEST(Waits, TimeScaleRunsTheScriptClockFasterAndStaysContinuous) {
    ScriptHarness h;
    TimedRun r = run_timed(h, [](CodeBuilder& b) {
        // At scale 4 the script clock runs four times as fast: the 1000 ms wait passes in about
        // 250 virtual ms, and the 100 ms wait at scale 1 then adds 100. @after_scale at least 1000
        // past @t0 shows the script clock did not jump back when the scale returned to 1.
        b.push_float(4.0f);
        sys(b, "time_scale", 1, true);
        wait_ms(b, 1000);
        b.push_float(1.0f);
        sys(b, "time_scale", 1, true);
        sys(b, "timer", 0);
        store_global(b, "@after_scale");
        wait_ms(b, 100);
    });
    EXPECT_GE(r.script_ms, 1100);
    EXPECT_LE(r.script_ms, 1120);
    EXPECT_GE(r.timer_ms, 345u); // 1000 / 4 + 100
    EXPECT_LE(r.timer_ms, 370u);
    EXPECT_GE(h.global_int("@after_scale") - h.global_int("@t0"), 1000);
}

TEST(Waits, WaitFrameWaitsForAPresentedFrame) {
    ScriptHarness h;
    TimedRun r = run_timed(h, [](CodeBuilder& b) {
        for (int i = 0; i < 3; ++i) sys(b, "wait_frame", 0, true);
    });
    // Each wait_frame ends only after a frame is presented, so three calls need at least three
    // frames and take at least 2 ms of script time.
    EXPECT_GE(h.vm().frames_presented, 3u);
    EXPECT_GE(r.script_ms, 2);
    EXPECT_EQ(r.reason, kYieldMainFreed);
}

} // namespace
} // namespace tavrin
