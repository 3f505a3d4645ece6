// The line breaker on Japanese text, case by case: both kinsoku variants, the hanging indent,
// bracket moves and vertical writing. Characters are fixed-width: two-byte 20 px, one-byte 10 px.
#include <gtest/gtest.h>

#include "text/message/fake_renderer.h"
#include "text/take_line.h"

namespace tavrin {
namespace {

using test::sj;
using test::u8;

struct TakeCase {
    const char* what;
    int kinsoku;        // KINSOKU_TYPE
    bool vertical;
    int32_t extent;     // area width (height in vertical writing); the area starts at 0
    int32_t pen;        // pen along the line (x, or y in vertical writing)
    int32_t indent_in;
    int flags;          // message markers
    const char* text;
    const char* line;   // expected line
    const char* rest;   // expected buffer afterwards
    int32_t indent_out;
};

// Ten full-width characters fit in 200 px.
constexpr TakeCase kCases[] = {
    {"a line of plain text breaks where it is full", 0, false, 200, 0, 0, 0,
     "あいうえおかきくけこさ", "あいうえおかきくけこ", "さ", 0},
    {"the 11th character is 。: the 10th moves down with it", 0, false, 200, 0, 0, 0,
     "あいうえおかきくけこ。", "あいうえおかきくけ", "こ。", 0},
    {"small kana may not begin a line", 0, false, 200, 0, 0, 0,
     "あいうえおかきくけこっ", "あいうえおかきくけ", "こっ", 0},
    {"nor may the long vowel mark", 0, false, 200, 0, 0, 0,
     "あいうえおかきくけカー", "あいうえおかきくけ", "カー", 0},
    {"a closing bracket and punctuation stay off the next line's head", 0, false, 200, 0, 0, 0,
     "あいうえおかきくけ」、", "あいうえおかき" "く", "け」、", 0},
    {"「 may not end a line: it moves down and sets no indent here", 0, false, 200, 0, 0, 0,
     "あいうえおかきくけ「こ", "あいうえおかきくけ", "「こ", 0},
    {"two line-end characters at the end: nothing moves (variant 0)", 0, false, 200, 0, 0, 0,
     "あいうえおかきく「『こ", "あいうえおかきく「『", "こ", 180},
    {"dialogue: 「 sets the hanging indent after itself", 0, false, 200, 0, 0, 0,
     "「あいうえおかきくけこさ」", "「あいうえおかきくけ", "こさ」", 20},
    {"the indented line drops its leading spaces; 」 ends the indent", 0, false, 200, 20, 20, 0,
     "　 こさ」と言った。", "こさ」と言った。", "", 0},
    {"（ indents only with the parenthesis marker", 0, false, 200, 0, 0, 0,
     "（あいうえおかきくけこさ", "（あいうえおかきくけ", "こさ", 0},
    {"（ with the marker indents like 「", 0, false, 200, 0, 0, kParenIndents,
     "（あいうえおかきくけこさ", "（あいうえおかきくけ", "こさ", 20},
    {"ASCII: 'A' is not the trail byte of 、 (no line-head rule)", 0, false, 60, 0, 0, 0,
     "abcdefA", "abcdef", "A", 0},
    {"punctuation at the end of an ASCII line", 0, false, 60, 0, 0, 0,
     "Hello, world.", "Hello,", " world.", 0},
    {"a line starting mid-area has less room", 0, false, 200, 100, 0, 0,
     "あいうえおかき", "あいうえお", "かき", 0},
    {"nothing fits at the start of a line: one character is taken anyway", 0, false, 15, 0, 0, 0,
     "あい", "あ", "い", 0},
    {"nothing fits mid-line: an empty line", 0, false, 200, 190, 0, 0,
     "あい", "", "あい", 0},
    // Variant 1: a full line gives its last character to the next line unless it is a
    // line-head character; a line-end character before it goes along.
    {"variant 1: the last character moves down", 1, false, 200, 0, 0, 0,
     "あいうえおかきくけこさ", "あいうえおかきくけ", "こさ", 0},
    {"variant 1: 「 before the last character moves with it, and so does its indent", 1, false, 200, 0, 0, 0,
     "あいうえおかきく「けこ", "あいうえおかきく", "「けこ", 0},
    {"variant 1: a line-head character at the end stays", 1, false, 200, 0, 0, 0,
     "あいうえおかきくけ。さ", "あいうえおかきくけ。", "さ", 0},
    {"variant 1: a single character never leaves an empty line", 1, false, 20, 0, 0, 0,
     "あい", "あ", "い", 0},
    // Variant 2: near the end (within 2 x 2 x width) the line ends at the first allowed place.
    {"variant 2: the line ends early", 2, false, 200, 0, 0, 0,
     "あいうえおかきくけこ", "あいうえおかきく", "けこ", 0},
    {"variant 2: not before a line-head character", 2, false, 200, 0, 0, 0,
     "あいうえおかきく。けこ", "あいうえおかきく。", "けこ", 0},
    {"variant 2: not after a line-end character", 2, false, 200, 0, 0, 0,
     "あいうえおかき「くけこ", "あいうえおかき「く", "けこ", 20 * 8},
    // Vertical writing: the same rules down the column.
    {"vertical: a full column", 0, true, 200, 0, 0, 0,
     "あいうえおかきくけこさ", "あいうえおかきくけこ", "さ", 0},
    {"vertical: 。 pulls the last character down", 0, true, 200, 0, 0, 0,
     "あいうえおかきくけこ。", "あいうえおかきくけ", "こ。", 0},
    {"vertical: dialogue indents along the column", 0, true, 200, 0, 0, 0,
     "「あいうえおかきくけこさ」", "「あいうえおかきくけ", "こさ」", 20},
    {"vertical: a column starting lower down", 0, true, 200, 120, 0, 0,
     "あいうえお", "あいうえ", "お", 0},
};

TEST(TakeLine, JapaneseLineBreakingCases) {
    for (const TakeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TextStyle style;
        style.area_left = style.area_top = 0;
        style.area_width = c.vertical ? 100 : c.extent;
        style.area_height = c.vertical ? c.extent : 100;
        (c.vertical ? style.pen_y : style.pen_x) = c.pen;
        style.indent = c.indent_in;
        LayoutSettings s = LayoutSettings::defaults();
        s.kinsoku_type = c.kinsoku;
        s.vertical = c.vertical;
        std::string buffer = sj(c.text);
        TakenLine taken = take_line(style, buffer, s, c.flags, false,
                                    [&](std::string_view ch) { return ch.size() == 2 ? 20 : 10; });
        EXPECT_EQ(u8(taken.line), c.line);
        EXPECT_EQ(u8(buffer), c.rest);
        EXPECT_EQ(taken.finished, buffer.empty());
        EXPECT_EQ(style.indent, c.indent_out);
    }
}

TEST(TakeLine, IndentOffsetAndSpaceIndentOff) {
    TextStyle style;
    style.area_width = 200;
    LayoutSettings s = LayoutSettings::defaults();
    s.indent_offset = 5;
    auto width = [](std::string_view ch) { return ch.size() == 2 ? 20 : 10; };
    std::string buffer = sj("「あ");
    take_line(style, buffer, s, 0, false, width);
    EXPECT_EQ(style.indent, 25);

    s.space_indent = false;
    style.indent = 0;
    buffer = sj("「あ");
    take_line(style, buffer, s, 0, false, width);
    EXPECT_EQ(style.indent, 0);
    // Without SPACEINDENT leading spaces of an indented line stay.
    style.indent = 20;
    style.pen_x = 20;
    buffer = sj("　あ");
    EXPECT_EQ(u8(take_line(style, buffer, s, 0, false, width).line), "　あ");
}

TEST(TakeLine, DrawingFreeSkipDropsTheWholeBuffer) {
    TextStyle style;
    std::string buffer = sj("あいう");
    TakenLine taken = take_line(style, buffer, LayoutSettings::defaults(), 0, true,
                                [](std::string_view) { return 20; });
    EXPECT_TRUE(taken.line.empty());
    EXPECT_TRUE(taken.finished);
    EXPECT_TRUE(buffer.empty());
}

TEST(TakeLine, CustomKinsokuListsAreMatchedByWholeCharacters) {
    TextStyle style;
    style.area_width = 60;
    LayoutSettings s = LayoutSettings::defaults();
    s.line_head = sj("、"); // bytes 81 41: its trail byte is "A"
    std::string buffer = sj("abcdefA");
    EXPECT_EQ(u8(take_line(style, buffer, s, 0, false, [](std::string_view) { return 10; }).line), "abcdef");
    buffer = "abcdef" + sj("、");
    EXPECT_EQ(u8(take_line(style, buffer, s, 0, false, [](std::string_view c) { return c.size() == 2 ? 20 : 10; }).line),
              "abcde");
}

} // namespace
} // namespace tavrin
