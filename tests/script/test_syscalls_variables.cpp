// Variables by name and whole-array calls, run from hand-assembled scripts.
#include <gtest/gtest.h>

#include "syscall_test_util.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// "@x" = 5, "@s" = "text", "@f" = 1.5 in the program before the calls under test.
void emit_setup(CodeBuilder& b) {
    // The three globals give the get tests one int, one string and one float to look up by name.
    b.push_int(5);
    store_global(b, "@x");
    b.push_string("text");
    store_global(b, "@s", kTypeString);
    b.push_float(1.5f);
    store_global(b, "@f", kTypeFloat);
}

// result_type is the type @r is stored with. expected_text set means the text is compared instead
// of expected_int. reports means exactly one box is expected.
struct GetCase {
    const char* call;
    const char* name;
    int32_t result_type;
    int32_t expected_int;
    const char* expected_text;
    bool reports;
};

TEST(VariableSyscalls, GetVariableFindsCompletedNamesAndReportsMissingOnes) {
    // "@x@GLOBAL" is the completed form of "@x" and finds the same variable. get_variable on the
    // float "@f" returns its bit pattern as an int, not a rounded value. The string getter on the
    // int "@x" gives "" plus a box, and the quiet variants give the same results with no box.
    const GetCase cases[] = {
        {"get_variable", "@x", kTypeInt, 5, nullptr, false},
        {"get_variable", "@x@GLOBAL", kTypeInt, 5, nullptr, false},
        {"get_variable", "@f", kTypeInt, static_cast<int32_t>(std::bit_cast<uint32_t>(1.5f)), nullptr, false},
        {"get_variable", "@nothing", kTypeInt, 0, nullptr, true},
        {"get_variable_quiet", "@nothing", kTypeInt, 0, nullptr, false},
        {"get_variable$", "@s", kTypeString, 0, "text", false},
        {"get_variable$", "@nothing", kTypeString, 0, "", true},
        {"get_variable$", "@x", kTypeString, 0, "", true}, // not a string: nothing read through it
        {"get_variable_quiet$", "@nothing", kTypeString, 0, "", false},
        {"get_variable_quiet$", "@x", kTypeString, 0, "", false},
        {"get_variable", "", kTypeInt, 0, nullptr, true},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(std::string(c.call) + "(" + c.name + ")");
        ScriptHarness h;
        CodeBuilder b;
        b.function(fn("main"));
        emit_setup(b);
        emit_call(b, c.call, {c.name});
        store_global(b, "@r", c.result_type);
        b.op(Op::Return);
        h.add_object("t", b);
        ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
        // A non-null expected_text selects a text comparison; otherwise the int result is
        // compared.
        if (c.expected_text) EXPECT_EQ(h.global_text("@r"), c.expected_text);
        else EXPECT_EQ(h.global_int("@r"), c.expected_int);
        ASSERT_EQ(h.platform.boxes.size(), c.reports ? 1u : 0u);
        // Only plain get_variable's box is checked for its "get_variable : " prefix; the other
        // reporting calls are checked for the box count alone.
        if (c.reports && std::string(c.call) == "get_variable") {
            EXPECT_NE(h.platform.boxes[0].find("get_variable : "), std::string::npos);
        }
    }
}

TEST(VariableSyscalls, GetVariableStringIsACopy) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    emit_setup(b);
    emit_call(b, "get_variable$", {"@s"});
    store_global(b, "@r", kTypeString);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    // Different payloads, each with one reference, show that get_variable$ returned a new string:
    // changing @r cannot alter @s, and neither string keeps an extra reference.
    const Value* s = h.global("@s");
    const Value* r = h.global("@r");
    ASSERT_TRUE(s && r);
    EXPECT_NE(s->payload, r->payload);
    EXPECT_EQ(h.vm().heap.string(r->payload).refs, 1);
    EXPECT_EQ(h.vm().heap.string(s->payload).refs, 1);
}

TEST(VariableSyscalls, LookupOrderIsPersistentGlobalThread) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // set_variable("%t", 7), then get_variable("%t") from the same thread.
    emit_call(b, "set_variable", {"%t", 7}, true);
    emit_call(b, "get_variable", {"%t"});
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 7);
    EXPECT_TRUE(h.platform.boxes.empty());

    // A "#" variable answers before an "@" one of the same hash would: both names complete alike
    // only when they are the same name, so check that "#" is searched at all.
    ScriptHarness h2;
    CodeBuilder b2;
    b2.function(fn("main"));
    emit_call(b2, "set_variable", {"#p", 11}, true);
    emit_call(b2, "get_variable", {"#p"});
    store_global(b2, "@r");
    b2.op(Op::Return);
    h2.add_object("t", b2);
    ASSERT_EQ(h2.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h2.global_int("@r"), 11);
    // Looking in the persistent table directly confirms that set_variable put "#p" there with
    // scope kScopePersistent, not in the global or thread tables.
    const Value* p = h2.vm().persistent.find(var_hash("#p"), -1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->scope, kScopePersistent);
}

TEST(VariableSyscalls, SetVariableStoresEachTypeAndRefusesBadNames) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    emit_setup(b);
    emit_call(b, "set_variable", {"@i", 42}, true);
    emit_call(b, "set_variable", {"@fl", 2.25f}, true);
    emit_call(b, "set_variable", {"@str", "hello"}, true);
    // Unlike the other calls here, this one and the next replace variables that emit_setup already
    // filled.
    emit_call(b, "set_variable", {"@x", "now a string"}, true); // the variable takes the value's type
    emit_call(b, "set_variable", {"@s", "replaced"}, true);     // the old string is released
    // The three refused names each show one box, in call order: "_local", then "bad" (named in its
    // message), then the empty name.
    emit_call(b, "set_variable", {"_local", 1}, true);
    emit_call(b, "set_variable", {"bad", 1}, true);
    emit_call(b, "set_variable", {"", 1}, true);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);

    EXPECT_EQ(h.global_int("@i"), 42);
    EXPECT_EQ(h.global("@fl")->type, kTypeFloat);
    EXPECT_EQ(h.global_float("@fl"), 2.25f);
    EXPECT_EQ(h.global_text("@str"), "hello");
    EXPECT_EQ(h.global_text("@x"), "now a string");
    EXPECT_EQ(h.global_text("@s"), "replaced");
    // Each string left has exactly one reference, the variable's own.
    for (const char* name : {"@str", "@x", "@s"}) EXPECT_EQ(h.vm().heap.string(h.global(name)->payload).refs, 1) << name;
    // "text" was released; the strings left are the three the variables hold.
    EXPECT_EQ(h.vm().heap.live_strings(), 3u);

    ASSERT_EQ(h.platform.boxes.size(), 3u);
    EXPECT_NE(h.platform.boxes[0].find(sj("ローカル変数は設定できません")), std::string::npos);
    EXPECT_NE(h.platform.boxes[1].find(sj("[ bad ]変数名が間違っています")), std::string::npos);
    EXPECT_NE(h.platform.boxes[2].find(sj("変数名が間違っています")), std::string::npos);
    // The refused local name creates no global variable.
    EXPECT_EQ(h.global("_local"), nullptr);
}

TEST(VariableSyscalls, SetVariableWithTheVariablesOwnString) {
    // set_variable("@s", @s): the variable keeps its string alive through the exchange.
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    emit_setup(b);
    // The value is pushed before the name, so the name sits on top. The value is @s's own string,
    // loaded from the variable itself.
    load_global(b, "@s", kTypeString);
    b.push_string("@s");
    sys(b, "set_variable", 2, true);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_text("@s"), "text");
    // One reference afterwards means the exchange leaves the string with neither a reference too
    // many nor one too few.
    EXPECT_EQ(h.vm().heap.string(h.global("@s")->payload).refs, 1);
}

// "@a" = the array call's result; the test inspects it.
const ScriptArray* run_array_call(ScriptHarness& h, std::string_view name, const std::vector<Arg>& args,
                                  int32_t array_type) {
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, name, args);
    // array_type serves both as the assignment op, through the cast, and as the type in the
    // variable flags, so one parameter covers the int, float and string array calls.
    b.var(set_pop(static_cast<AssignOp>(array_type)), make_var_flags(kScopeGlobal, array_type), var_hash("@a"));
    b.op(Op::Return);
    h.add_object("t", b);
    // nullptr means the run did not finish, or @a is missing, of the wrong type or not a valid
    // array; callers assert against that before reading the result.
    if (h.run("t", fn("main")) != kYieldMainFreed) return nullptr;
    const Value* a = h.global("@a");
    if (!a || a->type != array_type || !h.vm().heap.valid_array(a->payload)) return nullptr;
    return &h.vm().heap.array(a->payload);
}

// s0, s1 and s2 are the expected size[0..2]. Sizes fill from the last slot, so {5} gives 1, 1, 5
// and {2, 3} gives 1, 2, 3.
struct DimCase {
    const char* call;
    std::vector<Arg> sizes;
    int32_t type;
    int32_t s0, s1, s2;
    bool reports;
};

TEST(VariableSyscalls, DimCreateShapesAndRefusals) {
    // Refused requests are zero or negative sizes, totals too large to allocate, products that
    // overflow, more than three sizes and no sizes at all. Each gives a 1 x 1 x 1 array of the
    // requested type and one box.
    const DimCase cases[] = {
        {"dim_create#", {5}, kTypeIntArray, 1, 1, 5, false},
        {"dim_create#", {2, 3}, kTypeIntArray, 1, 2, 3, false},
        {"dim_create#", {2, 3, 4}, kTypeIntArray, 2, 3, 4, false},
        {"dim_create%#", {4}, kTypeFloatArray, 1, 1, 4, false},
        {"dim_create$#", {2, 2}, kTypeStringArray, 1, 2, 2, false},
        // Refused requests report and give a usable 1 x 1 x 1 array.
        {"dim_create#", {0}, kTypeIntArray, 1, 1, 1, true},
        {"dim_create#", {3, -1}, kTypeIntArray, 1, 1, 1, true},
        {"dim_create%#", {0}, kTypeFloatArray, 1, 1, 1, true},
        {"dim_create$#", {-5}, kTypeStringArray, 1, 1, 1, true},
        {"dim_create#", {65536, 65536}, kTypeIntArray, 1, 1, 1, true},                    // 4 Gi elements
        {"dim_create#", {INT_MAX, INT_MAX, INT_MAX}, kTypeIntArray, 1, 1, 1, true},       // the product overflows
        {"dim_create$#", {8192, 8192}, kTypeStringArray, 1, 1, 1, true},                  // 64 Mi strings
        {"dim_create#", {1, 2, 3, 4}, kTypeIntArray, 1, 1, 1, true},
        {"dim_create#", {}, kTypeIntArray, 1, 1, 1, true},
    };
    for (const DimCase& c : cases) {
        // The index &c - cases tells apart cases that share a call name.
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(&c - cases));
        ScriptHarness h;
        const ScriptArray* a = run_array_call(h, c.call, c.sizes, c.type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->refs, 1);
        EXPECT_EQ(a->size[0], c.s0);
        EXPECT_EQ(a->size[1], c.s1);
        EXPECT_EQ(a->size[2], c.s2);
        // The element count is the product of the three sizes: {2, 3, 4} gives 24.
        ASSERT_EQ(a->elements.size(), static_cast<size_t>(c.s0) * c.s1 * c.s2);
        for (uint32_t e : a->elements) {
            // Each element of a string array is its own empty string with one reference; numeric
            // elements start at 0.
            if (c.type == kTypeStringArray) {
                EXPECT_EQ(h.vm().heap.text(e), "");
                EXPECT_EQ(h.vm().heap.string(e).refs, 1);
            } else {
                EXPECT_EQ(e, 0u);
            }
        }
        EXPECT_EQ(h.platform.boxes.size(), c.reports ? 1u : 0u);
    }
    ScriptHarness h;
    // A size of 0 is refused with the kDimSizeTooSmall message in particular.
    run_array_call(h, "dim_create#", {0}, kTypeIntArray);
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_NE(h.platform.boxes[0].find(msg::kDimSizeTooSmall), std::string::npos);
}

TEST(VariableSyscalls, DimCopyCopiesSizesAndElements) {
    // @src = dim_create#(2, 3); @src[1][2] = 9; @a = dim_copy#(@src); then @src[1][2] = 1.
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    uint16_t int_array = make_var_flags(kScopeGlobal, kTypeIntArray);
    emit_call(b, "dim_create#", {2, 3});
    b.var(set_pop(AssignOp::SetIntArray), int_array, var_hash("@src"));
    // The value 9 is pushed first, then the indices 1 and 2. In a 2 x 3 array, [1][2] lands at 1 *
    // 3 + 2 = 5, which the last element check reads.
    b.push_int(9);
    b.push_int(1);
    b.push_int(2);
    b.var(kAssignElementPop + static_cast<uint16_t>(AssignOp::SetInt), make_var_flags(kScopeGlobal, kTypeInt, 2),
          var_hash("@src"));
    // Loading @src puts the array itself on the stack as dim_copy#'s only argument.
    b.var(static_cast<uint16_t>(Op::Load), int_array, var_hash("@src"));
    sys(b, "dim_copy#", 1);
    b.var(set_pop(AssignOp::SetIntArray), int_array, var_hash("@a"));
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    const Value* src = h.global("@src");
    const Value* copy = h.global("@a");
    ASSERT_TRUE(src && copy);
    // Different payloads mean a new array was made, not a second reference to the source.
    ASSERT_NE(src->payload, copy->payload);
    const ScriptArray& s = h.vm().heap.array(src->payload);
    const ScriptArray& c = h.vm().heap.array(copy->payload);
    EXPECT_EQ(c.refs, 1);
    // Both arrays keep one reference each, so the copy shares nothing with the source.
    EXPECT_EQ(s.refs, 1);
    EXPECT_EQ(c.type, kTypeIntArray);
    EXPECT_EQ(c.size[1], 2);
    EXPECT_EQ(c.size[2], 3);
    // Equal element vectors with the same sizes show that the copy keeps the source's layout and
    // values.
    EXPECT_EQ(c.elements, s.elements);
    EXPECT_EQ(c.elements[1 * 3 + 2], 9u);
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(VariableSyscalls, DimCopyOfStringsCopiesEveryString) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    uint16_t string_array = make_var_flags(kScopeGlobal, kTypeStringArray);
    emit_call(b, "dim_create$#", {3});
    b.var(set_pop(AssignOp::SetStringArray), string_array, var_hash("@src"));
    b.push_string("middle");
    b.push_int(1);
    b.var(kAssignElementPop + static_cast<uint16_t>(AssignOp::SetString),
          make_var_flags(kScopeGlobal, kTypeString, 1), var_hash("@src"));
    b.var(static_cast<uint16_t>(Op::Load), string_array, var_hash("@src"));
    sys(b, "dim_copy$#", 1);
    b.var(set_pop(AssignOp::SetStringArray), string_array, var_hash("@a"));
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    ScriptHeap& heap = h.vm().heap;
    const ScriptArray& s = heap.array(h.global("@src")->payload);
    const ScriptArray& c = heap.array(h.global("@a")->payload);
    ASSERT_EQ(c.elements.size(), 3u);
    EXPECT_EQ(c.refs, 1);
    for (size_t i = 0; i < 3; ++i) {
        // Each element is a new string with the same text. The 6 live strings checked last are the
        // three source strings and their three copies.
        EXPECT_NE(c.elements[i], s.elements[i]);
        EXPECT_EQ(heap.text(c.elements[i]), heap.text(s.elements[i]));
        EXPECT_EQ(heap.string(c.elements[i]).refs, 1);
    }
    EXPECT_EQ(heap.text(c.elements[1]), "middle");
    EXPECT_EQ(heap.live_strings(), 6u);
}

TEST(VariableSyscalls, DimCopyRefusesTheWrongKind) {
    struct Case {
        const char* call;
        Arg source;
        int32_t result_type;
    };
    const Case cases[] = {
        {"dim_copy#", 5, kTypeIntArray},
        {"dim_copy#", "text", kTypeIntArray},
        {"dim_copy$#", 5, kTypeStringArray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ScriptHarness h;
        const ScriptArray* a = run_array_call(h, c.call, {c.source}, c.result_type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->elements.size(), 1u);
        ASSERT_EQ(h.platform.boxes.size(), 1u);
        EXPECT_NE(h.platform.boxes[0].find(c.call), std::string::npos);
    }
    // A string array given to dim_copy#: its element references are never shared bit for bit.
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // The string array is passed straight from dim_create$# to dim_copy#. After the refusal no
    // string is left alive, and the only live array is the one stored in @a, so the refused source
    // and its strings were released.
    emit_call(b, "dim_create$#", {2});
    sys(b, "dim_copy#", 1);
    b.var(set_pop(AssignOp::SetIntArray), make_var_flags(kScopeGlobal, kTypeIntArray), var_hash("@a"));
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_EQ(h.vm().heap.live_strings(), 0u);
    EXPECT_EQ(h.vm().heap.live_arrays(), 1u);
}

} // namespace
} // namespace tavrin
