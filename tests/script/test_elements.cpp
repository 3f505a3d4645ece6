// Array elements: index wrapping, element assignment groups, element loads and missing arrays.
#include <gtest/gtest.h>

#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// "#" variables survive the harness's game reset, so arrays are set up there before a run.
uint32_t make_array(ScriptHarness& h, std::string_view name, int32_t type, int32_t s1, int32_t s2, int32_t s3) {
    // Builds an array of the given type and dimensions as a persistent "#" record and returns its
    // heap id. The retain counts the reference that the record holds; the string test later relies
    // on persistent.clear giving it back.
    ScriptHeap& heap = h.vm().heap;
    Value v{var_hash(name), type, kScopePersistent, heap.new_array(type, s1, s2, s3)};
    heap.retain(v);
    h.vm().persistent.records().push_back(v);
    return v.payload;
}

// Element assignment opcodes are a group base plus the operator's offset, for example
// kAssignElementKeep + AssignOp::AddInt.
uint16_t element_op(uint16_t group, AssignOp op) { return static_cast<uint16_t>(group + static_cast<uint16_t>(op)); }
// Always persistent scope, because the arrays made by make_array are persistent records.
uint16_t el_flags(int32_t elem_type, int index_count, int modifier = 0) {
    return make_var_flags(kScopePersistent, elem_type, index_count, modifier);
}

// True when any raised box contains text as a substring.
bool has_box(const ScriptHarness& h, const char* text) {
    for (const std::string& b : h.platform.boxes)
        if (b.find(text) != std::string::npos) return true;
    return false;
}

// Every index wraps into its own dimension; indexes beyond the array's dimensions fall on size-1
// outer dimensions. Example "three indexes" {-4, 9, 1}: -4 and 9 on size 1 both give 0, and 1 on
// size 5 gives 1, which holds 11. Likewise {7, 3}: 7 on size 1 is 0 and 3 is 3, giving 13.
TEST(Elements, IndexesWrapAroundTheirDimension) {
    struct Case {
        const char* what;
        std::vector<int32_t> indexes; // outermost first
        int32_t expected;             // element position in a 1 x 1 x 5 array holding 10 + position
    } const cases[] = {
        {"in range", {2}, 12},
        {"one past the end is element 0", {5}, 10},
        {"-1 is the last element", {-1}, 14},
        {"-6 wraps twice", {-6}, 14},
        {"two indexes on a one-dimensional array use size 2 (1) outside", {7, 3}, 13},
        {"three indexes", {-4, 9, 1}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        uint32_t id = make_array(h, "#a", kTypeIntArray, 1, 1, 5);
        // Elements are written straight into the heap, so the run only has to read them.
        for (int i = 0; i < 5; ++i) h.vm().heap.array(id).elements[i] = static_cast<uint32_t>(10 + i);
        CodeBuilder b;
        b.function(fn("main"));
        // Outermost first, so the innermost index ends up on top.
        for (int32_t i : c.indexes) b.push_int(i);
        // The index count in the flags tells the load how many indexes to pop.
        b.var(static_cast<uint16_t>(Op::LoadElement), el_flags(kTypeInt, static_cast<int>(c.indexes.size())),
              var_hash("#a"));
        store_global(b, "@r");
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        EXPECT_EQ(h.global_int("@r"), c.expected);
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

// 99 is pushed below the indexes 1, 2, 3 and assigned through the pop group. The element lands at
// (1 * 3 + 2) * 4 + 3 = 23 of the 2 x 3 x 4 array.
TEST(Elements, ThreeDimensionalPositions) {
    ScriptHarness h;
    uint32_t id = make_array(h, "#m", kTypeIntArray, 2, 3, 4);
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(99);
    b.push_int(1);
    b.push_int(2);
    b.push_int(3);
    b.var(element_op(kAssignElementPop, AssignOp::SetInt), el_flags(kTypeInt, 3), var_hash("#m"));
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.vm().heap.array(id).elements[(1 * 3 + 2) * 4 + 3], 99u);
}

// "#e[1] op= value" on an element holding `initial`, in the keep group; the kept value goes to "@r".
struct ElementCase {
    const char* what;
    int32_t elem_type;
    Value initial;
    AssignOp op;
    Value value;
    // A double holds both the int and the float expectations exactly.
    double expected; // the element afterwards, and the kept value
};

TEST(Elements, ElementOperatorsKeepTheNewElementValue) {
    auto I = [](int32_t v) { return Value::of_int(v); };
    auto F = [](float v) { return Value::of_float(v); };
    // Division by zero takes a small divisor instead of failing. "int /= 0" turns 5 into 50000,
    // and the float cases divide by 0.00001. Int %= 0 yields 0, and int = -2.5 truncates toward
    // zero to -2.
    const ElementCase cases[] = {
        {"int =", kTypeInt, I(5), AssignOp::SetInt, I(9), 9},
        {"int = float truncates", kTypeInt, I(5), AssignOp::SetInt, F(-2.5f), -2},
        {"int +=", kTypeInt, I(5), AssignOp::AddInt, I(3), 8},
        {"int -=", kTypeInt, I(5), AssignOp::SubInt, I(3), 2},
        {"int *=", kTypeInt, I(5), AssignOp::MulInt, I(3), 15},
        {"int /= 0", kTypeInt, I(5), AssignOp::DivInt, I(0), 50000},
        {"int %=", kTypeInt, I(7), AssignOp::ModInt, I(4), 3},
        {"int %= 0 makes the element 0", kTypeInt, I(7), AssignOp::ModInt, I(0), 0},
        {"int <<=", kTypeInt, I(3), AssignOp::ShlInt, I(2), 12},
        {"int >>=", kTypeInt, I(-12), AssignOp::ShrInt, I(2), -3},
        {"int &=", kTypeInt, I(12), AssignOp::AndInt, I(10), 8},
        {"int ^=", kTypeInt, I(12), AssignOp::XorInt, I(10), 6},
        {"int |=", kTypeInt, I(12), AssignOp::OrInt, I(10), 14},
        {"float =", kTypeFloat, F(1.5f), AssignOp::SetFloat, F(0.25f), 0.25},
        {"float += adds", kTypeFloat, F(1.5f), AssignOp::AddFloat, F(2.0f), 3.5},
        {"float += an int adds its value", kTypeFloat, F(1.5f), AssignOp::AddFloat, I(2), 3.5},
        {"float -= an int", kTypeFloat, F(1.5f), AssignOp::SubFloat, I(1), 0.5},
        {"float *= an int", kTypeFloat, F(1.5f), AssignOp::MulFloat, I(3), 4.5},
        {"float *= a float", kTypeFloat, F(1.5f), AssignOp::MulFloat, F(2.0f), 3.0},
        {"float /= an int", kTypeFloat, F(3.0f), AssignOp::DivFloat, I(2), 1.5},
        {"float /= 0 divides by 0.00001", kTypeFloat, F(1.0f), AssignOp::DivFloat, F(0.0f), 100000.0},
        {"float /= int 0 divides by 0.00001", kTypeFloat, F(2.0f), AssignOp::DivFloat, I(0), 200000.0},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        // The array type is taken as the element type plus 3.
        uint32_t id = make_array(h, "#e", c.elem_type + 3, 1, 1, 3);
        // The raw payload bits of the initial value are stored, so a float element holds its float
        // bits.
        h.vm().heap.array(id).elements[1] = c.initial.payload;
        CodeBuilder b;
        b.function(fn("main"));
        // The value goes below and the index 1 on top, the order the element assignment pops them.
        if (c.value.type == kTypeFloat) b.push_float(c.value.as_float());
        else b.push_int(c.value.as_int());
        b.push_int(1);
        // The keep group assigns and leaves the new element value on the stack. store_global then
        // stores it into @r with the element's type.
        b.var(element_op(kAssignElementKeep, c.op), el_flags(c.elem_type, 1), var_hash("#e"));
        store_global(b, "@r", c.elem_type);
        b.op(Op::Return);
        h.add_object("t", b);
        h.run("t", fn("main"));
        uint32_t bits = h.vm().heap.array(id).elements[1];
        if (c.elem_type == kTypeFloat) {
            EXPECT_FLOAT_EQ(std::bit_cast<float>(bits), static_cast<float>(c.expected));
            EXPECT_FLOAT_EQ(h.global_float("@r"), static_cast<float>(c.expected));
        } else {
            EXPECT_EQ(static_cast<int32_t>(bits), static_cast<int32_t>(c.expected));
            EXPECT_EQ(h.global_int("@r"), static_cast<int32_t>(c.expected));
        }
        EXPECT_EQ(h.vm().heap.array(id).elements[0], 0u); // neighbours untouched
        EXPECT_EQ(h.vm().heap.array(id).elements[2], 0u);
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

// The pop group consumes the value 5 and the index 1 and leaves nothing, so the next store pops
// the 77 beneath them. Element 1 starts at 0 and ends at 5.
TEST(Elements, PopGroupLeavesTheStackAsBefore) {
    ScriptHarness h;
    uint32_t id = make_array(h, "#e", kTypeIntArray, 1, 1, 2);
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(77); // below everything
    b.push_int(5);
    b.push_int(1);
    b.var(element_op(kAssignElementPop, AssignOp::AddInt), el_flags(kTypeInt, 1), var_hash("#e"));
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@r"), 77);
    EXPECT_EQ(h.vm().heap.array(id).elements[1], 5u);
}

// "ab" is set into element 0 and kept, then "cd" is appended and kept as "abcd". The load of index
// -1 wraps to element 1, which was never set and reads as an empty string. The shared result must
// be counted once for each holder.
TEST(Elements, StringElementsAreReferencesOfTheirOwn) {
    ScriptHarness h;
    ScriptHeap& heap = h.vm().heap;
    size_t strings_before = heap.live_strings();
    uint32_t id = make_array(h, "#s", kTypeStringArray, 1, 1, 2);
    CodeBuilder b;
    b.function(fn("main"));
    b.push_string("ab");
    b.push_int(0);
    b.var(element_op(kAssignElementKeep, AssignOp::SetString), el_flags(kTypeString, 1), var_hash("#s"));
    store_global(b, "@kept", kTypeString);
    b.push_string("cd");
    b.push_int(0);
    b.var(element_op(kAssignElementKeep, AssignOp::AddString), el_flags(kTypeString, 1), var_hash("#s"));
    store_global(b, "@joined", kTypeString);
    b.push_int(-1);
    b.var(static_cast<uint16_t>(Op::LoadElement), el_flags(kTypeString, 1), var_hash("#s"));
    store_global(b, "@other", kTypeString);
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_text("@kept"), "ab");
    EXPECT_EQ(h.global_text("@joined"), "abcd");
    EXPECT_EQ(h.global_text("@other"), "");
    uint32_t e0 = heap.array(id).elements[0];
    EXPECT_EQ(heap.text(e0), "abcd");
    EXPECT_EQ(heap.string(e0).refs, 2); // the element and @joined
    // The reset drops the globals and clear drops the persistent array. The live string count must
    // then return to what it was before the array existed, so no reference is left behind.
    h.vm().game_reset();
    h.vm().persistent.clear(heap);
    EXPECT_EQ(heap.live_strings(), strings_before);
}

// Modifier 3 pushes 10 and leaves 11 in the element; modifier 1 then makes it 12 and pushes 12.
TEST(Elements, ElementLoadsApplyModifiers) {
    ScriptHarness h;
    uint32_t id = make_array(h, "#e", kTypeIntArray, 1, 1, 1);
    h.vm().heap.array(id).elements[0] = 10;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(0);
    b.var(static_cast<uint16_t>(Op::LoadElement), el_flags(kTypeInt, 1, 3), var_hash("#e")); // post-increment
    store_global(b, "@post");
    b.push_int(0);
    b.var(static_cast<uint16_t>(Op::LoadElement), el_flags(kTypeInt, 1, 1), var_hash("#e")); // pre-increment
    store_global(b, "@pre");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_EQ(h.global_int("@post"), 10);
    EXPECT_EQ(h.global_int("@pre"), 12);
    EXPECT_EQ(h.vm().heap.array(id).elements[0], 12u);
}

// @x is a global never made an array. The assignment raises the uninitialized-array box and
// creates @x as a one-element int array. Index 3 wraps to 0 in that size-1 array, so the 4 lands
// in element 0, and the load of @x[0] returns it.
TEST(Elements, AMissingArrayIsReportedAndCreatedWithOneElement) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(4);
    b.push_int(3);
    b.var(element_op(kAssignElementPop, AssignOp::SetInt), make_var_flags(kScopeGlobal, kTypeInt, 1), var_hash("@x"));
    b.push_int(0);
    b.var(static_cast<uint16_t>(Op::LoadElement), make_var_flags(kScopeGlobal, kTypeInt, 1), var_hash("@x"));
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_TRUE(has_box(h, msg::kArrayUninitialized));
    const Value* x = h.global("@x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type, kTypeIntArray);
    EXPECT_EQ(h.vm().heap.array(x->payload).elements.size(), 1u);
    EXPECT_EQ(h.global_int("@r"), 4);
}

} // namespace
} // namespace tavrin
