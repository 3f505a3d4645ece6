#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/sjis.h"
#include "platform/text_encoding.h"

namespace tavrin {
namespace {

std::string sj(const char* utf8) { return *utf8_to_cp932(utf8); }

TEST(Sjis, StepsOverDoubleByteCharacters) {
    // "ソ" is 0x83 0x5C: its trail byte looks like a backslash. "ア" + "@" trail: 0x81 0x40 is the
    // ideographic space, whose trail byte is the code of "@".
    std::string text = sj("ソ") + "\\x" + sj("　") + "@";
    EXPECT_EQ(sjis::find_char(text, '\\'), 2u);
    EXPECT_EQ(sjis::find_char(text, '@'), 6u);
    EXPECT_EQ(sjis::rfind_char(sj("ソ"), '\\'), std::string::npos);
    EXPECT_EQ(sjis::file_name_part(sj("表示") + "\\" + sj("ソ.png")), sj("ソ.png"));
    EXPECT_EQ(sjis::file_name_part("a/b\\c.png"), "c.png");
    EXPECT_EQ(sjis::extension("a.b.PNG"), ".PNG");
    EXPECT_EQ(sjis::extension("noext"), "");
    EXPECT_EQ(sjis::char_length("\x83", 0), 1u); // a lead byte at the very end stands alone
}

TEST(Sjis, CaseFoldingTouchesOnlyAsciiAndFullWidthLatin) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"BG01.PNG", "bg01.png"},
        {sj("ＡＢＣＺ"), sj("ａｂｃｚ")},
        {sj("ソA"), sj("ソa")},
        // 0x83 0x41 is katakana "ァ": its trail byte "A" must not change.
        {"\x83\x41", "\x83\x41"},
        {sj("ａＺ１"), sj("ａｚ１")},
        {"\x82\x5F\x82\x7A", "\x82\x5F\x82\x7A"}, // just outside the full-width capitals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sjis::folded(c.in), c.out);
    }
}

TEST(Sjis, GroupCompletionOfVariableNames) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"@flag", "@flag@GLOBAL"},
        {"@flag@GLOBAL", "@flag@GLOBAL"},
        {"#count@SYS", "#count@SYS"},
        {"@", "@@GLOBAL"},
        {"%" + sj("　"), "%" + sj("　") + "@GLOBAL"}, // trail byte 0x40 is not a group mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sjis::complete_variable_name(c.in), c.out);
    }
    EXPECT_EQ(crc32(sjis::complete_variable_name("@a")), crc32("@a@GLOBAL"));
}

TEST(TextEncoding, RoundTripsAndRefusesWhatHasNoForm) {
    std::string utf8 = "ＴＡＶＲＩＮ　スクリプトエンジン";
    auto sjis_text = utf8_to_cp932(utf8);
    ASSERT_TRUE(sjis_text);
    EXPECT_EQ(sjis_text->size(), 32u);
    EXPECT_EQ(cp932_to_utf8(*sjis_text), utf8);
    EXPECT_FALSE(utf8_to_cp932("\U0001F600"));
    EXPECT_FALSE(cp932_to_utf8("\x83"));
    EXPECT_EQ(cp932_to_utf8_lossy("a\x83"), "a?");
}

} // namespace
} // namespace tavrin
