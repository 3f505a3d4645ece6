// The validated fast form: what translation accepts and declines, and code that validation
// cannot trust (jumps between instruction starts, writes into decoded bytes, objects refreshed
// in place) running exactly as the general step runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "script/fast_code.h"
#include "support/script_harness.h"

namespace tavrin {
namespace {

using namespace test;

enum class Way { FastForm, HotLoop, GeneralStep };
void run_the_way(ScriptEngine& vm, Way way) {
    vm.hot_loop = way != Way::GeneralStep;
    vm.fast_form = way == Way::FastForm;
}
constexpr Way kWays[] = {Way::FastForm, Way::HotLoop, Way::GeneralStep};

// The globals a run leaves, the boxes it showed and the code bytes afterwards, as one text.
std::string run_object(const CodeBuilder& b, Way way) {
    ScriptHarness h;
    h.add_object("t", b);
    run_the_way(h.vm(), way);
    int reason = h.run("t", fn("main"));
    std::string out = "reason " + std::to_string(reason) + "\n";
    for (const Value& v : h.vm().globals.records())
        out += std::to_string(v.hash) + " " + std::to_string(v.type) + " " + std::to_string(v.payload) + "\n";
    for (const std::string& box : h.platform.boxes) out += "box " + box + "\n";
    const ScriptObject* o = h.vm().objects.find_loaded("T.TVO");
    if (o) out += std::string(o->code.begin(), o->code.begin() + o->code_size);
    return out;
}
std::string agreed_run(const CodeBuilder& b) {
    std::string general = run_object(b, Way::GeneralStep);
    EXPECT_EQ(run_object(b, Way::HotLoop), general);
    EXPECT_EQ(run_object(b, Way::FastForm), general);
    return general;
}

// The kinds translation gave each instruction start of an object's code.
std::vector<FastKind> kinds_of(const CodeBuilder& b) {
    ScriptHarness h;
    h.add_object("t", b);
    FastCode fc = translate(h.vm().objects.load("t"));
    std::vector<FastKind> kinds;
    for (const FastOp& o : fc.ops) kinds.push_back(o.kind);
    return kinds;
}

// Runs the object with every instruction budget below `budgets`, in all three ways: each budget
// must run out at the same instruction (the budget left, the threads and the "already read" flag
// agree). `always_read`: the always-read list during the runs.
void expect_budgets_agree(const CodeBuilder& b, uint64_t budgets, const char* always_read = "") {
    ScriptHarness ways[3];
    for (ScriptHarness& h : ways) h.add_object("t", b);
    for (uint64_t budget = 1; budget < budgets; ++budget) {
        SCOPED_TRACE(budget);
        std::string outcomes[3];
        for (int w = 0; w < 3; ++w) {
            ScriptEngine& vm = ways[w].vm();
            run_the_way(vm, kWays[w]);
            vm.always_read = always_read;
            vm.instruction_budget = budget;
            ways[w].run("t", fn("main"));
            outcomes[w] = std::to_string(vm.instruction_budget) + " " + std::to_string(vm.threads.size()) + " " +
                          std::to_string(vm.already_read);
        }
        EXPECT_EQ(outcomes[0], outcomes[2]);
        EXPECT_EQ(outcomes[1], outcomes[2]);
    }
}

TEST(FastForm, TranslationJoinsRunsAndDeclinesWhatItCannotProve) {
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label(), mid = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeString});                                       // 0 Slow: a string local
    b.bind(top);
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt, 0, 1), 0, 0); // 1 ++_i, constant, <, branch
    b.push_int(10);                                                                     // 2
    b.op(Op::LtInt);                                                                    // 3
    b.jump(Op::JumpIfFalse, done);                                                      // 4
    b.jump(Op::Jump, mid);                                                              // 5 into an operand: Slow
    b.op(Op::PushInt);                                                                  // 6
    b.bind(mid);
    b.u32(0x01910191);                                                                  //   (two no-ops inside)
    b.op(Op::Pop);                                                                      // 7
    b.table({top, done});                                                               // 8 computed: Slow
    b.bind(done);
    b.op(Op::Return);                                                                   // 9
    using K = FastKind;
    std::vector<FastKind> expected{K::Slow,    K::LoadCompareBranch, K::PushInt, K::IntOperator, K::CondJump, K::Slow,
                                   K::PushInt, K::Pop,               K::Slow,    K::Return,      K::Slow};
    EXPECT_EQ(kinds_of(b), expected);
}

TEST(FastForm, JumpsBetweenInstructionStartsRunAsTheGeneralStepRunsThem) {
    CodeBuilder b;
    auto mid = b.new_label(), back = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt});
    b.jump(Op::Jump, mid);
    b.bind(back);
    b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
    store_global(b, "@r");
    b.push_int(0);
    b.op(Op::Return);
    // A constant whose last two bytes start "push 7", run from there.
    b.op(Op::PushInt);
    b.u16(0x01A8);
    b.bind(mid);
    b.u16(static_cast<uint16_t>(Op::PushInt));
    b.u32(7);
    b.jump(Op::Jump, back);
    std::string out = agreed_run(b);
    EXPECT_NE(out.find(std::to_string(var_hash("@r")) + " 0 7\n"), std::string::npos) << out;
}

// An instruction run from the middle of another (a global load, whose slot hint is written back)
// writes into the constant of the instruction after it. The fast form decoded that constant, so
// the write drops the form and the new bytes count.
TEST(FastForm, AWriteIntoDecodedCodeDropsTheForm) {
    CodeBuilder b;
    auto mid = b.new_label(), aligned = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.jump(Op::Jump, mid);
    // "push 0x00200802": from its third byte, "load @?" (scope "@", int) whose name hash takes
    // the next instruction's opcode and the low half of its constant, and whose slot hint is the
    // high half of that constant.
    b.op(Op::PushInt);
    b.bind(mid);
    b.u16(static_cast<uint16_t>(Op::Load));
    b.u16(make_var_flags(kScopeGlobal, kTypeInt));
    b.bind(aligned);
    b.push_int(0x12345678); // the load finds its variable at index 0 and writes 0 over 0x1234
    store_global(b, "@r");
    load_global(b, "@done");
    b.jump(Op::JumpIfTrue, done);
    b.push_int(1);
    store_global(b, "@done");
    b.jump(Op::Jump, aligned);
    b.bind(done);
    b.push_int(0);
    b.op(Op::Return);
    std::string out = agreed_run(b);
    EXPECT_NE(out.find(std::to_string(var_hash("@r")) + " 0 " + std::to_string(0x5678) + "\n"), std::string::npos)
        << out;
}

// A joined record whose guard fails part-way does its first instruction alone and gives back the
// budget of the rest: "constant, += into a local, jump" on a local that holds a float.
TEST(FastForm, APartlyRunRecordSpendsTheBudgetOfWhatItRan) {
    CodeBuilder b;
    auto top = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt});
    b.push_float(1.5f);
    b.var(set_pop(AssignOp::SetFloat), make_var_flags(kScopeLocal, kTypeFloat), 0, 0);
    b.bind(top);
    b.push_int(3); // the first += makes the float 1 + 3 = 4, an int
    b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
    b.jump(Op::Jump, top);
    expect_budgets_agree(b, 40);
}

TEST(FastForm, AForLoopsStepAndTestRunAsOneRecord) {
    // The test is entered first through its own record, then through the step's.
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    const uint16_t load = static_cast<uint16_t>(Op::Load);
    const uint16_t local_int = make_var_flags(kScopeLocal, kTypeInt);
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeInt});
    b.bind(top);
    b.var(load, local_int, 0, 0);
    b.push_int(1000);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, done);
    b.var(load, local_int, 0, 0);
    b.var(set_pop(AssignOp::AddInt), local_int, 0, 1);
    b.push_int(1);
    b.var(set_pop(AssignOp::AddInt), local_int, 0, 0);
    b.jump(Op::Jump, top);
    b.bind(done);
    b.var(load, local_int, 0, 1);
    store_global(b, "@r");
    b.push_int(0);
    b.op(Op::Return);
    std::vector<FastKind> kinds = kinds_of(b);
    ASSERT_GE(kinds.size(), 10u);
    EXPECT_EQ(kinds[1], FastKind::LoadCompareBranch);
    EXPECT_EQ(kinds[7], FastKind::PushAssignTest);
    std::string out = agreed_run(b);
    EXPECT_NE(out.find(std::to_string(var_hash("@r")) + " 0 499500\n"), std::string::npos) << out;

    // The test's local holds a float (0.0 < 1000 for ever): every budget runs out at the same
    // instruction in all three ways.
    CodeBuilder f;
    auto ftop = f.new_label(), fdone = f.new_label();
    f.function(fn("main"));
    f.types(Op::Locals, {kTypeInt, kTypeInt, kTypeFloat});
    f.bind(ftop);
    f.var(load, local_int, 0, 2);
    f.push_int(1000);
    f.op(Op::LtInt);
    f.jump(Op::JumpIfFalse, fdone);
    f.push_int(1);
    f.var(set_pop(AssignOp::AddInt), local_int, 0, 0);
    f.jump(Op::Jump, ftop);
    f.bind(fdone);
    f.push_int(0);
    f.op(Op::Return);
    EXPECT_EQ(kinds_of(f)[5], FastKind::PushAssignTest);
    expect_budgets_agree(f, 60);
}

// A function's argument check and its first line mark run as one record; every budget runs out
// at the same instruction in all three ways, and the results agree.
TEST(FastForm, AnArgumentCheckAndTheLineMarkAfterItRunAsOneRecord) {
    CodeBuilder b;
    b.function(fn("g"));
    b.types(Op::ArgCheck, {kTypeInt});                                   // 0
    b.line(1);                                                           // 1
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -2);
    b.op(Op::Return);
    b.function(fn("main"));
    b.push_int(7);
    b.call(false, fn("g"), 1);
    b.push_int(35);
    b.call(false, fn("g"), 1);
    b.op(Op::AddInt);
    store_global(b, "@r");
    b.push_int(0);
    b.op(Op::Return);
    EXPECT_EQ(kinds_of(b)[0], FastKind::ArgCheckLine);
    std::string out = agreed_run(b);
    EXPECT_NE(out.find(std::to_string(var_hash("@r")) + " 0 42\n"), std::string::npos) << out;
    // With the object on the always-read list the line mark is the general step's: the record
    // does the argument check alone.
    for (const char* always_read : {"", "T.TVO"}) {
        SCOPED_TRACE(always_read);
        expect_budgets_agree(b, 20, always_read);
    }
}

// A refresh in place gives the object new code: the fast form made for the old code goes.
TEST(FastForm, ARefreshedObjectRunsItsNewCode) {
    auto object = [](int32_t value) {
        CodeBuilder b;
        b.function(fn("main"));
        b.types(Op::Locals, {kTypeInt});
        b.push_int(value);
        b.var(set_pop(AssignOp::AddInt), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
        b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, 0);
        store_global(b, "@r");
        b.push_int(0);
        b.op(Op::Return);
        return b;
    };
    for (Way way : kWays) {
        SCOPED_TRACE(static_cast<int>(way));
        ScriptHarness h;
        run_the_way(h.vm(), way);
        h.add_object("t", object(5));
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@r"), 5);
        ScriptObject& first = h.vm().objects.load("t");
        EXPECT_EQ(first.fast != nullptr, way == Way::FastForm);
        // A later modification time, as an editor's save would give.
        h.add_object("t", object(9));
        std::filesystem::last_write_time(h.dir.path() + "/scenario/t.tvo",
                                         std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@r"), 9);
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

} // namespace
} // namespace tavrin
