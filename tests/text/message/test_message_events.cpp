// The message window's events reach the game's hooks in order, between instructions: the name
// before the line is drawn, the line before the next instruction; records raise theirs; a t record
// puts the thread to sleep unless the no-wait flag is set.
#include "text/message/message_fixture.h"

#include "text/message_events.h"

namespace tavrin {
namespace {

using namespace test;

void append_order(CodeBuilder& b, std::string_view sjis) {
    b.push_string(sjis);
    b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@order"));
}
void hook(CodeBuilder& b, std::string_view event, std::string_view function) {
    b.push_int(static_cast<int32_t>(fn(function)));
    b.push_string(event);
    sys(b, "event_hook", 2, true);
}
void control(CodeBuilder& b, std::initializer_list<int32_t> operands_first_last, std::string_view code) {
    std::vector<int32_t> ops(operands_first_last);
    for (size_t k = ops.size(); k-- > 0;) b.push_int(ops[k]); // the first operand ends on top
    b.text(Op::ControlCode, code);
}
void timer_into(CodeBuilder& b, std::string_view name) {
    sys(b, "timer", 0);
    store_global(b, name);
}

TEST_F(MessageWindowTest, EventsReachTheHooksInOrder) {
    CodeBuilder b;
    b.function(fn("on_name"));
    b.types(Op::ArgCheck, {kTypeString});
    append_order(b, "N:");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, -2);
    b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@order"));
    b.op(Op::Return);
    b.function(fn("on_line"));
    b.types(Op::ArgCheck, {kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt});
    append_order(b, "|L");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -3); // height
    store_global(b, "@line_height");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -4); // width
    store_global(b, "@line_width");
    b.op(Op::Return);
    b.function(fn("on_record"));
    b.types(Op::ArgCheck, {kTypeInt, kTypeInt});
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -2);
    store_global(b, "@rec_a");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeInt), 0, -3);
    store_global(b, "@rec_b");
    append_order(b, "|G");
    b.op(Op::Return);
    b.function(fn("on_page"));
    append_order(b, "|P");
    b.op(Op::Return);
    b.function(fn("on_command"));
    b.types(Op::ArgCheck, {kTypeString});
    append_order(b, "|X:");
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeLocal, kTypeString), 0, -2);
    b.var(set_pop(AssignOp::AddString), make_var_flags(kScopeGlobal, kTypeString), var_hash("@order"));
    b.op(Op::Return);

    b.function(fn("main"));
    hook(b, "message_name", "on_name");
    hook(b, "message_line", "on_line");
    hook(b, "message_record", "on_record");
    hook(b, "message_page", "on_page");
    hook(b, "message_command", "on_command");
    b.push_string("");
    store_global(b, "@order", kTypeString);
    b.text(Op::MessageText, sj("ハル「こんにちは」"));
    b.op(Op::MessageStep);
    append_order(b, "|after");
    control(b, {1, 2, -99, -99, -99, -99}, "g");
    b.text(Op::ControlCode, "p");
    b.push_string("go");
    b.text(Op::ControlCode, "x");
    timer_into(b, "@t0");
    control(b, {1000}, "t");
    timer_into(b, "@t1");
    b.text(Op::ControlCode, "z");
    control(b, {1000}, "t");
    timer_into(b, "@t2");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));

    EXPECT_TRUE(h.platform.boxes.empty());
    // The name before the line, the line before the next instruction.
    EXPECT_EQ(u8(h.global_text("@order")), "N:ハル|L|after|G|P|X:go");
    ASSERT_EQ(renderer.drawn.size(), 1u);
    EXPECT_EQ(renderer.drawn[0].text, "「こんにちは」");
    EXPECT_EQ(h.global_int("@line_height"), 20);
    EXPECT_EQ(h.global_int("@line_width"), 140);
    // The g record passes the values that are not -99.
    EXPECT_EQ(h.global_int("@rec_a"), 1);
    EXPECT_EQ(h.global_int("@rec_b"), 2);
    // t 1000 sleeps the thread 1000 ms; after z it does not sleep.
    int32_t slept = h.global_int("@t1") - h.global_int("@t0");
    EXPECT_GE(slept, 1000);
    EXPECT_LT(slept, 1100);
    EXPECT_LT(h.global_int("@t2") - h.global_int("@t1"), 50);
}

TEST_F(MessageWindowTest, EventNamesAreDistinct) {
    for (size_t i = 0; i < kMessageEventNames.size(); ++i)
        for (size_t j = i + 1; j < kMessageEventNames.size(); ++j)
            EXPECT_NE(crc32(kMessageEventNames[i]), crc32(kMessageEventNames[j]));
}

} // namespace
} // namespace tavrin
