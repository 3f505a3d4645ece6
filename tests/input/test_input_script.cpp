// The --input line format: good lines and the events they make, bad lines and their messages,
// ordering by time and positions filled in for clicks without one.
#include <gtest/gtest.h>

#include "shell/input_script.h"

namespace tavrin {
namespace {

// Each line must give exactly one event with every field as listed. Words are case-insensitive,
// key codes may be decimal or hex, a letter maps to its upper-case code, and modifiers combine as
// flags in any order.
TEST(InputScript, GoodLines) {
    struct Case {
        const char* line;
        uint32_t time;
        EventKind kind;
        int32_t code, x, y, index;
        uint16_t modifiers;
        bool repeat, double_click;
    };
    // "key repeat" is a KeyDown with repeat set and "mouse double" is a MouseDown with
    // double_click set. Wheel up and down are codes 1 and -1. The controller index defaults to 0,
    // and an axis puts x or y into code as 0 or 1 with its position in x.
    constexpr Case kCases[] = {
        {"500 key down Enter", 500, EventKind::KeyDown, 13, 0, 0, 0, 0, false, false},
        {"520 key up 13", 520, EventKind::KeyUp, 13, 0, 0, 0, 0, false, false},
        {"0 KEY DOWN esc", 0, EventKind::KeyDown, 27, 0, 0, 0, 0, false, false},
        {"1 key down 0x41", 1, EventKind::KeyDown, 0x41, 0, 0, 0, 0, false, false},
        {"1 key down a", 1, EventKind::KeyDown, 0x41, 0, 0, 0, 0, false, false},
        {"1 key down Digit7", 1, EventKind::KeyDown, 0x37, 0, 0, 0, 0, false, false},
        {"1 key down Numpad8", 1, EventKind::KeyDown, 104, 0, 0, 0, 0, false, false},
        {"1 key down F12", 1, EventKind::KeyDown, 123, 0, 0, 0, 0, false, false},
        {"1 key down F24", 1, EventKind::KeyDown, 135, 0, 0, 0, 0, false, false},
        {"1 key down 255", 1, EventKind::KeyDown, 255, 0, 0, 0, 0, false, false},
        {"1 key down Tab shift", 1, EventKind::KeyDown, 9, 0, 0, 0, kModShift, false, false},
        {"1 key down Enter alt ctrl", 1, EventKind::KeyDown, 13, 0, 0, 0, kModAlt | kModCtrl, false, false},
        {"2 key repeat Space", 2, EventKind::KeyDown, 32, 0, 0, 0, 0, true, false},
        {"800 mouse move 320 240", 800, EventKind::MouseMove, 0, 320, 240, 0, 0, false, false},
        {"800 mouse move -5 +7", 800, EventKind::MouseMove, 0, -5, 7, 0, 0, false, false},
        {"810 mouse down left 1 2", 810, EventKind::MouseDown, kMouseLeft, 1, 2, 0, 0, false, false},
        {"810 mouse up right", 810, EventKind::MouseUp, kMouseRight, 0, 0, 0, 0, false, false},
        {"810 mouse double left", 810, EventKind::MouseDown, kMouseLeft, 0, 0, 0, 0, false, true},
        {"810 mouse down middle", 810, EventKind::MouseDown, kMouseMiddle, 0, 0, 0, 0, false, false},
        {"820 mouse leave", 820, EventKind::MouseLeave, 0, 0, 0, 0, 0, false, false},
        {"900 wheel up", 900, EventKind::Wheel, 1, 0, 0, 0, 0, false, false},
        {"900 wheel down # towards the player", 900, EventKind::Wheel, -1, 0, 0, 0, 0, false, false},
        {"950 pad down 2", 950, EventKind::ControllerDown, 2, 0, 0, 0, 0, false, false},
        {"950 pad up 4 1", 950, EventKind::ControllerUp, 4, 0, 0, 1, 0, false, false},
        {"960 pad axis y 65535 1", 960, EventKind::ControllerAxis, 1, 65535, 0, 1, 0, false, false},
        {"960 pad axis x 0", 960, EventKind::ControllerAxis, 0, 0, 0, 0, 0, false, false},
        {"990 focus lost", 990, EventKind::FocusLost, 0, 0, 0, 0, 0, false, false},
        {"\t991   focus   gained  \r", 991, EventKind::FocusGained, 0, 0, 0, 0, 0, false, false},
        {"2147483647 close", 2147483647u, EventKind::Quit, 0, 0, 0, 0, 0, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        InputScript s = parse_input_script(c.line);
        // The message is streamed only when the assertion fails, that is when errors has an entry.
        ASSERT_TRUE(s.errors.empty()) << s.errors[0].message;
        ASSERT_EQ(s.events.size(), 1u);
        const ScriptedEvent& e = s.events[0];
        EXPECT_EQ(e.time, c.time);
        EXPECT_EQ(e.event.kind, c.kind);
        EXPECT_EQ(e.event.code, c.code);
        EXPECT_EQ(e.event.x, c.x);
        EXPECT_EQ(e.event.y, c.y);
        EXPECT_EQ(e.event.index, c.index);
        EXPECT_EQ(e.event.modifiers, c.modifiers);
        EXPECT_EQ(e.event.repeat, c.repeat);
        EXPECT_EQ(e.event.double_click, c.double_click);
    }
}

// Each bad line sits third, after a comment and a good line and before another good line, so the
// test shows that comments count in line numbers, that exactly one error is reported, and that the
// good lines around it still give their two events.
TEST(InputScript, BadLinesAreReportedWithTheirLineAndLeftOut) {
    struct Case {
        const char* line;
        const char* message; // a part of the message
    };
    // The limits the rows probe: times 0 to 2147483647, key codes 0 to 255, F1 to F24, Digit0 to
    // Digit9, positions -100000 to 100000, controller buttons 1 to 4, controllers 0 or 1 and axis
    // positions 0 to 65535. Messages are matched by a part only.
    constexpr Case kCases[] = {
        {"key down Enter", "expected a time in milliseconds (0 to 2147483647) first, found \"key\""},
        {"-5 key down Enter", "expected a time"},
        {"2147483648 close", "expected a time"},
        {"12x key down Enter", "found \"12x\""},
        {"100", "an event is missing after the time"},
        {"100 jump", "unknown event \"jump\" (expected key, mouse, wheel, pad, focus or close)"},
        {"100 key", "down, up or repeat is missing"},
        {"100 key press Enter", "expected down, up or repeat after key, found \"press\""},
        {"100 key down", "the key (a name such as Enter or a code 0 to 255) is missing"},
        {"100 key down Entr", "unknown key \"Entr\""},
        {"100 key down 256", "unknown key \"256\""},
        {"100 key down F25", "unknown key \"F25\""},
        {"100 key down Digit10", "unknown key \"Digit10\""},
        {"100 key down Enter super", "unknown modifier \"super\" (expected shift, ctrl or alt)"},
        {"100 mouse", "move, down, up, double or leave is missing"},
        {"100 mouse move 5", "the position (x y) is missing"},
        {"100 mouse move five 5", "expected an x position (-100000 to 100000), found \"five\""},
        {"100 mouse move 5 200000", "expected a y position"},
        {"100 mouse move 1 2 3", "unexpected \"3\" at the end of the line"},
        {"100 mouse down", "the button (left, right or middle) is missing"},
        {"100 mouse down thumb", "unknown mouse button \"thumb\""},
        {"100 mouse down left 5", "a position needs both x and y"},
        {"100 mouse click left", "expected move, down, up, double or leave after mouse, found \"click\""},
        {"100 mouse leave now", "unexpected \"now\""},
        {"100 wheel", "up or down is missing"},
        {"100 wheel left", "expected up or down after wheel, found \"left\""},
        {"100 pad down 5", "expected a controller button 1 to 4, found \"5\""},
        {"100 pad down 0", "expected a controller button 1 to 4"},
        {"100 pad down 1 2", "expected a controller 0 or 1, found \"2\""},
        {"100 pad axis z 5", "expected the axis x or y, found \"z\""},
        {"100 pad axis x 65536", "expected an axis position 0 to 65535, found \"65536\""},
        {"100 pad axis x", "the axis (x or y) and its position (0 to 65535) is missing"},
        {"100 pad shake", "expected down, up or axis after pad, found \"shake\""},
        {"100 focus away", "expected lost or gained after focus, found \"away\""},
        {"100 close now", "unexpected \"now\" at the end of the line"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        std::string text = "# first line\n50 key down A\n" + std::string(c.line) + "\n60 key up A\n";
        InputScript s = parse_input_script(text);
        ASSERT_EQ(s.errors.size(), 1u);
        EXPECT_EQ(s.errors[0].line, 3);
        EXPECT_NE(s.errors[0].message.find(c.message), std::string::npos) << s.errors[0].message;
        EXPECT_EQ(s.events.size(), 2u); // the good lines stand
    }
}

// A 100-character word holding a control byte must show up shortened and without that byte, so the
// whole message stays under 150 characters.
TEST(InputScript, LongAndControlWordsAreShownShortAndPrintable) {
    std::string word(100, 'q');
    word[1] = '\x01';
    InputScript s = parse_input_script("1 key down " + word);
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].message.find('\x01'), std::string::npos);
    EXPECT_LT(s.errors[0].message.size(), 150u);
}

// Events are ordered by time, and lines with the same time keep their file order, so B comes
// before A at 500. A click with no position takes the last position before it in time, and that
// includes positions given on clicks. The down at 900 takes 10, 20 from the move at 100 even
// though it comes first in the file. The down at 960 takes 30, 40 from the up at 950.
TEST(InputScript, SortedByTimeAndClicksTakeTheLastPosition) {
    InputScript s = parse_input_script("900 mouse down left\n"
                                       "100 mouse move 10 20\n"
                                       "500 key down B\n"
                                       "500 key down A   # same time: file order\n"
                                       "950 mouse up left 30 40\n"
                                       "960 mouse down right\n"
                                       "bad line\n");
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].line, 7);
    ASSERT_EQ(s.events.size(), 6u);
    uint32_t times[] = {100, 500, 500, 900, 950, 960};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(s.events[i].time, times[i]) << i;
    EXPECT_EQ(s.events[1].event.code, 0x42);
    EXPECT_EQ(s.events[2].event.code, 0x41);
    EXPECT_EQ(s.events[3].event.x, 10); // the move at 100 came first in time
    EXPECT_EQ(s.events[3].event.y, 20);
    EXPECT_EQ(s.events[5].event.x, 30);
    EXPECT_EQ(s.events[5].event.y, 40);
}

// Empty text, blank lines, comment-only lines, CRLF endings and tabs all give neither events nor
// errors.
TEST(InputScript, EmptyAndCommentOnlyTexts) {
    for (const char* text : {"", "\n\n", "# nothing\n   # at all\n", "\r\n\t\r\n"}) {
        InputScript s = parse_input_script(text);
        EXPECT_TRUE(s.events.empty());
        EXPECT_TRUE(s.errors.empty());
    }
}

// Names ignore case and accept aliases such as return and Escape. A bare number is a code, so "0"
// is code 0 and not Digit0, which is 0x30. F0, signed numbers, a Numpad without its digit and
// 0x100 are all rejected.
TEST(InputScript, KeyNames) {
    struct Case {
        const char* name;
        int32_t code; // -1: not a key
    };
    constexpr Case kCases[] = {
        {"Enter", 13},     {"return", 13},  {"Esc", 27},     {"ESCAPE", 27},    {"Space", 32},    {"Tab", 9},
        {"Shift", 16},     {"Ctrl", 17},    {"Alt", 18},     {"CapsLock", 20},  {"PageUp", 33},   {"PageDown", 34},
        {"Left", 37},      {"Up", 38},      {"Right", 39},   {"Down", 40},      {"Insert", 45},   {"Delete", 46},
        {"Z", 0x5A},       {"x", 0x58},     {"Digit0", 0x30}, {"Numpad9", 105}, {"F1", 112},      {"f24", 135},
        {"0x0d", 13},      {"0", 0},        {"F0", -1},      {"F+1", -1},       {"Digit-1", -1},  {"%", -1},
        {"", -1},          {"0x100", -1},   {"Numpad", -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto code = key_code_by_name(c.name);
        // A name that is not a key comes back empty, and value_or turns that into the table's -1.
        EXPECT_EQ(code.value_or(-1), c.code);
    }
}

} // namespace
} // namespace tavrin
