// The interpreter against Lua 5.4 on the same four programs, measured in the same run:
//   fib      fib(30) by recursion
//   loop     the sum of i % 7 for i = 1 .. 30,000,000
//   strcat   appending the decimal text of i % 10 to a string for i = 1 .. 200,000
//   array    filling an int array of 1,000,000 elements and summing it 20 times
// Each program is assembled into an object by hand and run by a real Engine; the Lua program runs
// as a whole lua5.4 process, start-up included (lua_comparison.h). Both results are checked; a
// wrong result aborts the benchmark.
#include <string>

#include "lua_comparison.h"
#include "script/code_builder.h"
#include "script/syscall.h"

namespace {

using namespace tavrin;
using namespace tavrin::bench;

// --- Assembling --------------------------------------------------------------------------------

uint32_t fn(const char* name) { return crc32(std::string("$") + name + "@GLOBAL"); }
const uint32_t kResult = crc32(std::string("@r@GLOBAL"));

uint16_t code(Op o) { return static_cast<uint16_t>(o); }
uint16_t set_pop(AssignOp o) { return static_cast<uint16_t>(kAssignVarPop + static_cast<uint16_t>(o)); }
uint16_t setel_pop(AssignOp o) { return static_cast<uint16_t>(kAssignElementPop + static_cast<uint16_t>(o)); }

// Locals are declared with 0829 and addressed by slot; `modifier` as in the var flags.
void load_local(CodeBuilder& b, int16_t slot, int32_t type = kTypeInt, int modifier = 0) {
    b.var(code(Op::Load), make_var_flags(kScopeLocal, type, 0, modifier), 0, slot);
}
void assign_local(CodeBuilder& b, AssignOp o, int16_t slot, int32_t type = kTypeInt) {
    b.var(set_pop(o), make_var_flags(kScopeLocal, type), 0, slot);
}
void store_result(CodeBuilder& b, int32_t type = kTypeInt) {
    b.var(set_pop(type == kTypeString ? AssignOp::SetString : AssignOp::SetInt), make_var_flags(kScopeGlobal, type),
          kResult);
}
void finish(CodeBuilder& b) {
    b.push_int(0);
    b.op(Op::Return);
}
constexpr int kPreIncrement = 1;
constexpr int kPostIncrement = 3;

std::string fib_object() {
    CodeBuilder b;
    auto recurse = b.new_label();
    b.function(fn("fib"));
    b.types(Op::ArgCheck, {kTypeInt});
    load_local(b, -2);
    b.push_int(2);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, recurse);
    load_local(b, -2);
    b.op(Op::Return);
    b.bind(recurse);
    load_local(b, -2);
    b.push_int(1);
    b.op(Op::SubInt);
    b.call(false, fn("fib"), 1);
    load_local(b, -2);
    b.push_int(2);
    b.op(Op::SubInt);
    b.call(false, fn("fib"), 1);
    b.op(Op::AddInt);
    b.op(Op::Return);

    b.function(fn("main"));
    b.push_int(kFibN);
    b.call(false, fn("fib"), 1);
    store_result(b);
    finish(b);
    return b.object();
}

// _i (slot 0), _s (slot 1): while (++_i <= N) _s += _i % 7;
std::string loop_object() {
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeInt});
    b.bind(top);
    load_local(b, 0, kTypeInt, kPreIncrement);
    b.push_int(kLoopN);
    b.op(Op::LeInt);
    b.jump(Op::JumpIfFalse, done);
    load_local(b, 0);
    b.push_int(7);
    b.op(Op::ModInt);
    assign_local(b, AssignOp::AddInt, 1);
    b.jump(Op::Jump, top);
    b.bind(done);
    load_local(b, 1);
    store_result(b);
    finish(b);
    return b.object();
}

// _i (slot 0), _s$ (slot 1): while (++_i <= N) _s$ += itoa$(_i % 10);
std::string strcat_object() {
    CodeBuilder b;
    auto top = b.new_label(), done = b.new_label();
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeInt, kTypeString});
    b.bind(top);
    load_local(b, 0, kTypeInt, kPreIncrement);
    b.push_int(kStrcatN);
    b.op(Op::LeInt);
    b.jump(Op::JumpIfFalse, done);
    load_local(b, 0);
    b.push_int(10);
    b.op(Op::ModInt);
    b.sys(false, syscall_hash("itoa$"), 1);
    assign_local(b, AssignOp::AddString, 1, kTypeString);
    b.jump(Op::Jump, top);
    b.bind(done);
    load_local(b, 1, kTypeString);
    store_result(b, kTypeString);
    finish(b);
    return b.object();
}

// _a# (slot 0) = dim_create#(N); _i (1), _r (2), _s (3)
// while (_i < N) _a#[_i++] = _i;   (the value is pushed before the index)
// while (_r++ < 20) { _i = 0; while (_i < N) _s += _a#[_i++]; }
std::string array_object() {
    CodeBuilder b;
    auto fill = b.new_label(), filled = b.new_label(), pass = b.new_label(), sum = b.new_label(),
         summed = b.new_label(), done = b.new_label();
    const uint16_t element = make_var_flags(kScopeLocal, kTypeInt, 1);
    b.function(fn("main"));
    b.types(Op::Locals, {kTypeIntArray, kTypeInt, kTypeInt, kTypeInt});
    b.push_int(kArrayN);
    b.sys(false, syscall_hash("dim_create#"), 1);
    assign_local(b, AssignOp::SetIntArray, 0, kTypeIntArray);

    b.bind(fill);
    load_local(b, 1);
    b.push_int(kArrayN);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, filled);
    load_local(b, 1);
    load_local(b, 1, kTypeInt, kPostIncrement);
    b.var(setel_pop(AssignOp::SetInt), element, 0, 0);
    b.jump(Op::Jump, fill);
    b.bind(filled);

    b.bind(pass);
    load_local(b, 2, kTypeInt, kPostIncrement);
    b.push_int(kArrayPasses);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, done);
    b.push_int(0);
    assign_local(b, AssignOp::SetInt, 1);
    b.bind(sum);
    load_local(b, 1);
    b.push_int(kArrayN);
    b.op(Op::LtInt);
    b.jump(Op::JumpIfFalse, summed);
    load_local(b, 1, kTypeInt, kPostIncrement);
    b.var(code(Op::LoadElement), element, 0, 0);
    assign_local(b, AssignOp::AddInt, 3);
    b.jump(Op::Jump, sum);
    b.bind(summed);
    b.jump(Op::Jump, pass);

    b.bind(done);
    load_local(b, 3);
    store_result(b);
    finish(b);
    return b.object();
}

// --- The benchmarks ----------------------------------------------------------------------------------
// Argument: 1 = the interpreter's validated fast form (the default), 0 = its hot loop alone.

void BM_Fib(benchmark::State& state) {
    Game game(fib_object());
    game.set_fast_form(state.range(0) != 0);
    compare(state, game, lua_fib(), [](Game& g) { expect_int(g, fib(kFibN)); });
}

void BM_LoopSum(benchmark::State& state) {
    static const int64_t expected = loop_sum();
    Game game(loop_object());
    game.set_fast_form(state.range(0) != 0);
    compare(state, game, lua_loop(), [](Game& g) { expect_int(g, expected); });
}

void BM_StringAppend(benchmark::State& state) {
    static const std::string expected = strcat_text();
    Game game(strcat_object());
    game.set_fast_form(state.range(0) != 0);
    if (!game.has_syscall("itoa$")) return state.SkipWithError("the system call itoa$ is not registered");
    compare(state, game, lua_strcat(), [](Game& g) {
        if (g.text("@r@GLOBAL") != expected)
            fail("the engine built a string of " + std::to_string(g.text("@r@GLOBAL").size()) + " bytes, not the expected text");
    });
}

void BM_ArraySum(benchmark::State& state) {
    Game game(array_object());
    game.set_fast_form(state.range(0) != 0);
    if (!game.has_syscall("dim_create#")) return state.SkipWithError("the system call dim_create# is not registered");
    compare(state, game, lua_array(), [](Game& g) { expect_int(g, array_sum()); });
}

BENCHMARK(BM_Fib)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoopSum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StringAppend)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArraySum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
