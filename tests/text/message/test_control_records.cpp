// Control records: the field format with its digit table, and what each record does to the
// message window.
#include "text/message/message_fixture.h"

#include "text/control_record.h"

namespace tavrin {
namespace {

using namespace test;

// Each case reads field `index`, which is the eight hex digits after the index-th "0x", as a
// signed 32-bit value. For example, field 5 of the g record is 0xffffff9d, which gives -99. In
// "s0x0000001" the missing eighth digit counts as 0, so the value is 0x00000010. A record with no
// fields, such as "t", gives 0.
TEST(ControlRecordFields, ReadEightDigitsAfterEachPrefix) {
    struct Case {
        const char* record;
        int index;
        int32_t value;
    };
    static constexpr Case kCases[] = {
        {"c0x00ff00000xffffffff", 0, 0x00FF0000},
        {"c0x00ff00000xffffffff", 1, -1},
        {"c0x00FF00000xFFFFFFFF", 0, 0x00FF0000}, // digits read case-insensitively
        {"l0x000000100x00000020", 1, 0x20},
        {"s0x0000000g", 0, 0},        // a character outside the table counts as 0
        {"s0x0000001", 0, 0x10},      // digits past the end count as 0
        {"g0x000000010x000000020xffffff9d0xffffff9d0xffffff9d0xffffff9d", 5, -99},
        {"t", 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(record::field(c.record, c.index), c.value);
    }
    // make writes the kind letter, then each value as "0x" and eight lowercase hex digits, then
    // the optional text. text_after skips that many fields and returns what follows, which is
    // empty when nothing does.
    EXPECT_EQ(record::make('c', {0xFF, -1}), "c0x000000ff0xffffffff");
    EXPECT_EQ(record::make('x', {}, "go"), "xgo");
    EXPECT_EQ(record::text_after("f0x000000180xffffffff0xffffffff0x00000000face", 4), "face");
    EXPECT_EQ(record::text_after("f0x00000018", 4), "");
}

// One record on a fresh window; `check` reads what it changed.
struct RecordCase {
    const char* what;
    std::string record;
    // A pointer to the TextStyle member that this case reads after its record has run.
    int32_t TextStyle::*field;
    int32_t expected;
};

TEST_F(MessageWindowTest, EachRecordChangesTheWindow) {
    const RecordCase cases[] = {
        {"c: text colour", record::make('c', {0x0000FF, 0x01000000}), &TextStyle::color, 0xFF},
        {"c: decoration", record::make('c', {0x0000FF, 0x01000000}), &TextStyle::decoration, 0x01000000},
        {"f: height 24, width -1 becomes 12", record::make('f', {24, -1, -1, -1}), &TextStyle::width, 12},
        {"f: height 24", record::make('f', {24, -1, -1, -1}), &TextStyle::height, 24},
        {"f: pitch 32 alone", record::make('f', {-1, -1, 32, -1}), &TextStyle::pitch, 32},
        {"f: pitch 32 keeps the height", record::make('f', {-1, -1, 32, -1}), &TextStyle::height, 20},
        {"f: pitch 32 keeps the width", record::make('f', {-1, -1, 32, -1}), &TextStyle::width, 10},
        {"f: narrow", record::make('f', {-1, -1, -1, 1}), &TextStyle::narrow, 1},
        {"f: a Mincho face thickens", record::make('f', {-1, -1, -1, -1}, sj("ＭＳ 明朝")), &TextStyle::thicken, 1},
        {"l: pen x", record::make('l', {16, 32}), &TextStyle::pen_x, 16},
        {"l: pen y", record::make('l', {16, 32}), &TextStyle::pen_y, 32},
        {"o: moves the pen", record::make('o', {16, 0}), &TextStyle::pen_x, 16},
        {"s: speed", record::make('s', {5}), &TextStyle::reserved1, 5},
        {"z: no-wait", "z", &TextStyle::reserved0, 1},
        {"N: new line", "N", &TextStyle::pen_y, 25},
        {"n: new line", "n", &TextStyle::pen_y, 25},
        {"unknown kind: nothing", "Q0x00000010", &TextStyle::pen_x, 0},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextStyle& st = style();
        // The style is reset to a default-constructed value and the area is set again, so no case
        // sees what an earlier one changed.
        st = TextStyle{};
        area(0, 0, 200, 100);
        text().execute_record(c.record);
        // Reads the member through the member pointer on the live style.
        EXPECT_EQ(st.*c.field, c.expected);
    }
}

TEST_F(MessageWindowTest, FontFaceIsKeptWhenEmptyAndTakenOtherwise) {
    // A record that only sets the pitch leaves the face alone.
    text().execute_record(record::make('f', {-1, -1, 32, -1}));
    EXPECT_EQ(style().face, kDefaultFaceSjis);
    // A face of just "@" counts as no face, so the old one stays.
    text().execute_record(record::make('f', {-1, -1, -1, -1}, "@"));
    EXPECT_EQ(style().face, kDefaultFaceSjis);
    text().execute_record(record::make('f', {-1, -1, -1, -1}, sj("@ＭＳ 明朝")));
    EXPECT_EQ(style().face, sj("@ＭＳ 明朝"));
    EXPECT_EQ(style().thicken, 1);
    // A 40-byte face is cut to its first 31 bytes, and a face that is not Mincho sets thicken back
    // to 0.
    text().execute_record(record::make('f', {-1, -1, -1, -1}, std::string(40, 'a')));
    EXPECT_EQ(style().face, std::string(31, 'a'));
    EXPECT_EQ(style().thicken, 0);
}

TEST_F(MessageWindowTest, PageRecordsAndClearResetTheWaitState) {
    // One window serves all three records, so each pass first sets no-wait and speed 3 again, then
    // an indent and a pen position.
    for (const char* r : {"p", "P", "w"}) {
        SCOPED_TRACE(r);
        text().execute_record("z");
        text().execute_record(record::make('s', {3}));
        style().indent = 40;
        style().pen_x = 50;
        text().execute_record(r);
        EXPECT_EQ(style().reserved0, 0);
        EXPECT_EQ(style().reserved1, -1);
        // Only w also clears the indent and moves the pen back to x 0. p and P leave both as they
        // were.
        bool clears = r[0] == 'w';
        EXPECT_EQ(style().indent, clears ? 0 : 40);
        EXPECT_EQ(style().pen_x, clears ? 0 : 50);
    }
}

// Text after an o record is drawn offset and is not logged until the r record; the r record
// itself is logged, so that a replay comes back from the offset too.
TEST_F(MessageWindowTest, OffsetTextIsNotLoggedUntilRestore) {
    // Moves the pen 16 px right. あ is drawn there but never reaches the backlog.
    text().execute_record(record::make('o', {16, 0}));
    show("あ");
    text().execute_record("r");
    show("い");
    ASSERT_EQ(renderer.drawn.size(), 2u);
    EXPECT_EQ(renderer.drawn[0].x, 16);
    EXPECT_EQ(renderer.drawn[1].x, 0);
    auto entries = text().backlog().entries();
    // The log holds the o record, the r record and い, in that order, with no あ.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "\\" + record::make('o', {16, 0}));
    EXPECT_EQ(entries[1], "\\r");
    EXPECT_EQ(u8(entries[2]), "い");
}

TEST_F(MessageWindowTest, RecordsAreLoggedWithABackslash) {
    text().execute_record(record::make('c', {0xFF, -1}));
    // The false argument keeps this p record out of the backlog, so only the c record is logged.
    text().execute_record("p", false);
    auto entries = text().backlog().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "\\c0x000000ff0xffffffff");
}

} // namespace
} // namespace tavrin
