// The control-code instruction: its operands come off the stack (the first on top) and go to the
// message layer with the record; "d" shows its value in the text instead.
#include <gtest/gtest.h>

#include "support/script_harness.h"

namespace tavrin {
namespace {

using namespace test;

struct Record {
    std::string text;
    std::vector<int32_t> operands;
};

class RecordingMessages : public MessageSink {
public:
    void control(std::string_view sjis, std::span<const Value> operands) override {
        Record r{std::string(sjis), {}};
        for (const Value& v : operands) r.operands.push_back(v.as_int());
        records.push_back(r);
    }
    std::vector<Record> records;
};

TEST(ControlCodes, TakeTheirOperandsOffTheStack) {
    ScriptHarness h;
    RecordingMessages messages;
    h.vm().messages = &messages;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(99); // below the operands: what is left afterwards
    // Codes with 0, 1, 2, 5 and 6 operands; the first operand is pushed last.
    b.text(Op::ControlCode, "p");
    b.push_int(300);
    b.text(Op::ControlCode, "t");
    b.push_int(20), b.push_int(10);
    b.text(Op::ControlCode, "l");
    for (int v : {5, 4, 3, 2, 1}) b.push_int(v);
    b.text(Op::ControlCode, "f");
    for (int v : {6, 5, 4, 3, 2, 1}) b.push_int(v);
    b.text(Op::ControlCode, "g");
    // "d": the value goes into the text.
    b.push_int(-42);
    b.text(Op::ControlCode, "d");
    b.push_float(2.5f);
    b.text(Op::ControlCode, "d");
    b.push_string("!");
    b.text(Op::ControlCode, "d");
    store_global(b, "@left");
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));

    EXPECT_TRUE(h.platform.boxes.empty());
    EXPECT_EQ(h.global_int("@left"), 99);
    ASSERT_EQ(messages.records.size(), 5u);
    EXPECT_EQ(messages.records[0].operands, std::vector<int32_t>{});
    EXPECT_EQ(messages.records[1].operands, std::vector<int32_t>{300});
    EXPECT_EQ(messages.records[2].operands, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(messages.records[3].operands, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(messages.records[4].operands, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(messages.buffer, "-422.500000!");
}

TEST(ControlCodes, MissingOperandsAreReported) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    b.push_int(1);
    b.text(Op::ControlCode, "l"); // needs two
    b.op(Op::Return);
    h.add_object("t", b);
    h.run("t", fn("main"));
    EXPECT_FALSE(h.platform.boxes.empty());
}

} // namespace
} // namespace tavrin
