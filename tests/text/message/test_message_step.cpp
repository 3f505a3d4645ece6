// The message step: one line per step at the pen, the hanging indent across lines, the name
// split, bracket markers, overflow, empty lines, vertical writing and the skip that draws nothing.
#include "text/message/message_fixture.h"

#include "text/sjis_text.h"

namespace tavrin {
namespace {

using namespace test;

struct At {
    int32_t x, y;
    const char* text;
};
void expect_drawn(const FixedWidthRenderer& r, std::initializer_list<At> expected) {
    ASSERT_EQ(r.drawn.size(), expected.size());
    size_t k = 0;
    for (const At& e : expected) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.drawn[k].x, e.x);
        EXPECT_EQ(r.drawn[k].y, e.y);
        EXPECT_EQ(r.drawn[k].text, e.text);
        ++k;
    }
}

TEST_F(MessageWindowTest, DialogueWrapsUnderItsFirstCharacter) {
    EXPECT_EQ(show("「あいうえおかきくけこさし」と言った。"), 2);
    expect_drawn(renderer, {{0, 0, "「あいうえおかきくけ"}, {20, 25, "こさし」と言った。"}});
    // The pen stays after the text: the next message goes on in the same line.
    EXPECT_EQ(style().pen_x, 200);
    EXPECT_EQ(style().pen_y, 25);
    EXPECT_EQ(style().indent, 0);
}

// A bracket that the line-end rule moves down sets its indent where it lands: in a narrow area
// the following line starts at the left edge instead of at the indent of a bracket that is no
// longer on the line before (which left no room at all).
TEST_F(MessageWindowTest, AMovedBracketIndentsWhereItLands) {
    LayoutSettings s = LayoutSettings::defaults();
    s.name_popup = false; // "あい" is text here, not a speaker's name
    use(s);
    area(0, 0, 60, 100);
    show("あい「うえお」");
    expect_drawn(renderer, {{0, 0, "あい"}, {0, 25, "「うえ"}, {20, 50, "お」"}});
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(MessageWindowTest, BothBracketsOfVariantOneMoveTogether) {
    LayoutSettings s = LayoutSettings::defaults();
    s.kinsoku_type = 1;
    s.name_popup = false;
    use(s);
    area(0, 0, 80, 100);
    show("あい「うえおか」");
    // "あい「う" is full; "う" and "「" go down together and "「" indents from there.
    ASSERT_GE(renderer.drawn.size(), 2u);
    EXPECT_EQ(renderer.drawn[0].text, "あい");
    EXPECT_EQ(renderer.drawn[1].x, 0);
    EXPECT_EQ(renderer.drawn[1].text.substr(0, 3), "「");
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(MessageWindowTest, NameIsSplitOffAndMarkersAreApplied) {
    int opened = 0, closed = 0;
    text().passages.open = [&] { ++opened; };
    text().passages.close = [&] { ++closed; };
    show("ハル「「こんにちは」」");
    expect_drawn(renderer, {{0, 0, "「こんにちは」"}});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    // The whole message, name included, is in the backlog.
    auto entries = text().backlog().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(u8(entries[0]), "ハル「「こんにちは」」");
}

// The name split looks at the message once, before its first line: a later line that holds a
// "「" after other text is not taken for a name.
TEST_F(MessageWindowTest, NameSplitHappensOnlyBeforeTheFirstLine) {
    area(0, 0, 100, 100);
    show("「あいうえおか」き「く」");
    expect_drawn(renderer, {{0, 0, "「あいうえ"}, {20, 25, "おか」き"}, {0, 50, "「く」"}});
}

TEST_F(MessageWindowTest, ParenthesisMarkerTurnsOnTheirIndent) {
    show("「（あいうえおかきくけこさ）」");
    expect_drawn(renderer, {{0, 0, "（あいうえおかきくけ"}, {20, 25, "こさ）"}});
    EXPECT_EQ(text().message_flags(), 0); // released with the message
}

TEST_F(MessageWindowTest, BarAndMarkCharacterBecomeSpaces) {
    show("a|b");
    text().append_text(sj("あ") + "\x81\xF1" + sj("い"));
    while (!text().step()) {}
    expect_drawn(renderer, {{0, 0, "a b"}, {30, 0, "あ　い"}});
}

TEST_F(MessageWindowTest, OverflowIsReportedAndStartsOverAtTheTop) {
    area(0, 0, 100, 30); // one line of 5 characters
    show("あいうえおかきくけこ");
    expect_drawn(renderer, {{0, 0, "あいうえお"}, {0, 0, "かきくけこ"}});
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    EXPECT_NE(h.platform.boxes[0].find(sj("はみ出しました")), std::string::npos) << u8(h.platform.boxes[0]);
    EXPECT_NE(h.platform.boxes[0].find(sj("かきくけこ")), std::string::npos);
}

TEST_F(MessageWindowTest, OverflowOnlyLogsWithoutHamideout) {
    LayoutSettings s = LayoutSettings::defaults();
    s.hamideout = 0;
    use(s);
    area(0, 0, 100, 30);
    show("あいうえおかきくけこ");
    EXPECT_TRUE(h.platform.boxes.empty());
    EXPECT_NE(h.dir.read("debugout.log").find(sj("かきくけこ")), std::string::npos);
}

TEST_F(MessageWindowTest, AnAreaBelowOneLineDropsTheMessageAfterOneReport) {
    area(0, 0, 100, 10);
    EXPECT_EQ(show("あいう"), 1);
    EXPECT_TRUE(renderer.drawn.empty());
    EXPECT_EQ(h.platform.boxes.size(), 1u);
}

TEST_F(MessageWindowTest, ALineThatCannotStartMidLineLeavesAnEmptyLine) {
    style().pen_x = 190;
    show("あい");
    expect_drawn(renderer, {{0, 25, "あい"}});
}

TEST_F(MessageWindowTest, VerticalWritingRunsDownAndRightToLeft) {
    LayoutSettings s = LayoutSettings::defaults();
    s.vertical = true;
    use(s);
    area(0, 0, 100, 200);
    EXPECT_EQ(style().pen_x, 100);
    show("「あいうえおかきくけこさし」");
    expect_drawn(renderer, {{100, 0, "「あいうえおかきくけ"}, {75, 20, "こさし」"}});
    EXPECT_EQ(style().pen_y, 20 + 80);
}

TEST_F(MessageWindowTest, DrawingFreeSkipDrawsNothing) {
    h.engine->input.set_skip_mode(6);
    EXPECT_EQ(show("あいうえおかきくけこさしすせそ"), 1);
    EXPECT_TRUE(renderer.drawn.empty());
    EXPECT_EQ(text().backlog().entries().size(), 1u);
    h.engine->input.set_skip_mode(0);
}

TEST_F(MessageWindowTest, AClosedWindowOpensFirst) {
    text().console().shown = false;
    text().append_text(sj("あ"));
    EXPECT_FALSE(text().step());
    EXPECT_TRUE(text().shown());
    EXPECT_TRUE(text().step());
}

TEST_F(MessageWindowTest, PageLogsKeepTheLinesOfThePage) {
    show("あい");
    text().execute_record("n");
    show("うえ");
    EXPECT_EQ(u8(text().page_text_log().text()), "\r\nうえ");
    EXPECT_EQ(u8(text().window_text_log().text()), "あい\r\nうえ");
    text().execute_record("w");
    EXPECT_EQ(text().window_text_log().text(), "");
}

TEST_F(MessageWindowTest, TheBufferGrowsPastOneKilobyte) {
    area(0, 0, 2000, 10000);
    std::string utf8;
    for (int k = 0; k < 1500; ++k) utf8 += "あ"; // 3000 bytes of Shift-JIS
    show(utf8);
    size_t chars = 0;
    for (const DrawnLine& d : renderer.drawn) chars += d.text.size() / 3;
    EXPECT_EQ(chars, 1500u);
}

} // namespace
} // namespace tavrin
