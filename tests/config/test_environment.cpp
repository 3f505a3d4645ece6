// The environment file reader: line syntax, macros, chaining, limits and Shift-JIS scanning.
#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/environment.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace std::literals;
using test::MemoryFiles;
using test::RecordingPlatform;

class EnvironmentRead : public ::testing::Test {
  protected:
    // Reads `main` as "tavrin.env" with the other files beside it.
    void read(const std::string& main, std::map<std::string, std::string, std::less<>> others = {}) {
        files.files = std::move(others);
        files.files["tavrin.env"] = main;
        env.read("tavrin.env", files.opener());
    }
    std::string value_of(std::string_view name) {
        const std::string* v = env.lookup(name);
        return v ? *v : "<absent>";
    }

    RecordingPlatform platform;
    Diag diag{platform};
    Environment env{diag};
    MemoryFiles files;
};

TEST_F(EnvironmentRead, LineSyntax) {
    struct Case {
        std::string_view line;
        const char* name;
        const char* expected; // "<absent>" when the line adds nothing
    };
    const Case cases[] = {
        {"KEY  a|b\n"sv, "KEY", "a b"},
        {"KEY\n"sv, "KEY", "<absent>"},
        {"KEY    \n"sv, "KEY", "<absent>"},
        {"  KEY value\n"sv, "KEY", "<absent>"},
        {"\tKEY value\n"sv, "KEY", "<absent>"},
        {"//KEY value\n"sv, "//KEY", "<absent>"},
        {"/KEY value\n"sv, "/KEY", "<absent>"},
        {"KEY inner  blanks kept  \r\n"sv, "KEY", "inner  blanks kept  "},
        {"KEY\tvalue\twith\ttabs\n"sv, "KEY", "value\twith\ttabs"},
        {"KEY value\rafter carriage return\n"sv, "KEY", "value"},
        {"KEY value"sv, "KEY", "value"}, // no line end at the end of the file
        {"KEY val\0ue\n"sv, "KEY", "val"},
        {"key lower\n"sv, "KEY", "<absent>"}, // names are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Environment fresh{diag};
        MemoryFiles f;
        f.files["e"] = std::string(c.line);
        fresh.read("e", f.opener());
        const std::string* v = fresh.lookup(c.name);
        EXPECT_EQ(v ? *v : "<absent>", c.expected);
    }
}

TEST_F(EnvironmentRead, BlanksBeforeValueAreLimitedTo100) {
    read("A" + std::string(100, ' ') + "v\nB" + std::string(101, ' ') + "v\n");
    EXPECT_EQ(value_of("A"), "v");
    EXPECT_EQ(value_of("B"), "<absent>");
}

TEST_F(EnvironmentRead, FirstDefinitionWinsButLaterOnesAreStored) {
    read("KEY first\nKEY second\n");
    EXPECT_EQ(value_of("KEY"), "first");
    ASSERT_EQ(env.entries().size(), 2u);
    EXPECT_EQ(env.entries()[1].value, "second");
}

TEST_F(EnvironmentRead, Macros) {
    read("#define%1 abc\n"
         "A x%1y\n"
         "B x%2y\n"
         "#define%3 <%4>\n"
         "#define%4 four\n"
         "C %3\n"
         "#define%5 %5%5\n"
         "D [%5]\n"
         "#define%6\n"
         "E a%6b\n"
         "#define%7 p|q\n"
         "F %7\n"
         "#define%8 %1\n"
         "G %8\n"
         "#define%1 redefined\n"
         "H %1\n");
    EXPECT_EQ(value_of("A"), "xabcy");
    EXPECT_EQ(value_of("B"), "x%2y");      // undefined slot stays
    EXPECT_EQ(value_of("C"), "<four>");    // a higher slot inside slot text is expanded later
    EXPECT_EQ(value_of("D"), "[%5%5]");    // inserted text is not searched for the same slot
    EXPECT_EQ(value_of("E"), "ab");        // a define without value empties the slot
    EXPECT_EQ(value_of("F"), "p q");       // "|" turns into a blank after expansion
    EXPECT_EQ(value_of("G"), "%1");        // a lower slot inside slot text is not expanded
    EXPECT_EQ(value_of("H"), "redefined"); // slots change as lines are read
    EXPECT_EQ(env.lookup("#define%1"), nullptr);
}

TEST_F(EnvironmentRead, DefineNamesMustBeExactlyOneDigit) {
    read("#define%12 x\n#define%a y\nA %1|%a\n");
    EXPECT_EQ(value_of("A"), "%1 %a");
    EXPECT_EQ(value_of("#define%12"), "x"); // an ordinary key then
}

TEST_F(EnvironmentRead, ExpansionIsCutAt511Characters) {
    std::string slot(500, 'x');
    read("#define%0 " + slot + "\nA %0%0%0\n");
    EXPECT_EQ(value_of("A").size(), 511u);
}

TEST_F(EnvironmentRead, EofMarkerEndsReading) {
    read("A 1\n[EOF] whatever\nB 2\n");
    EXPECT_EQ(value_of("A"), "1");
    EXPECT_EQ(value_of("B"), "<absent>");
}

TEST_F(EnvironmentRead, ChainContinuesWithTheNamedFileAndSkipsTheRest) {
    read("A 1\n#chain second.env\nB 2\n", {{"second.env", "C 3\n"}});
    EXPECT_EQ(value_of("A"), "1");
    EXPECT_EQ(value_of("B"), "<absent>");
    EXPECT_EQ(value_of("C"), "3");
    EXPECT_EQ(files.opened, (std::vector<std::string>{"tavrin.env", "second.env"}));
}

TEST_F(EnvironmentRead, MacrosCarryOverIntoChainedFiles) {
    read("#define%0 zero\n#chain b\n", {{"b", "A %0\n"}});
    EXPECT_EQ(value_of("A"), "zero");
}

// Line 400 is the last processed line, whichever file it is in.
TEST_F(EnvironmentRead, LineLimitCountsEveryLineAcrossChains) {
    std::string first;
    for (int i = 1; i <= 398; ++i)
        first += "// comment\n";
    first += "LINE399 yes\n#chain b\n"; // line 400
    read(first, {{"b", "LINE401 no\n"}});
    EXPECT_EQ(value_of("LINE399"), "yes");
    EXPECT_EQ(value_of("LINE401"), "<absent>");
    EXPECT_EQ(files.opened.size(), 1u); // the chained file is not even opened

    Environment second{diag};
    MemoryFiles f;
    std::string main;
    for (int i = 1; i <= 398; ++i)
        main += "\n";
    main += "#chain b\n"; // line 399
    f.files["a"] = main;
    f.files["b"] = "LINE400 yes\nLINE401 no\n";
    second.read("a", f.opener());
    EXPECT_NE(second.lookup("LINE400"), nullptr);
    EXPECT_EQ(second.lookup("LINE401"), nullptr);
}

TEST_F(EnvironmentRead, LongLinesAreReadInPiecesThatCountAsLines) {
    // 511 bytes, then the rest of the line is a line of its own.
    std::string line = "A " + std::string(509, 'x') + "B tail\n";
    read(line);
    EXPECT_EQ(value_of("A"), std::string(509, 'x'));
    EXPECT_EQ(value_of("B"), "tail");
}

TEST_F(EnvironmentRead, SelfChainStopsAtTheLineLimit) {
    read("A 1\n#chain tavrin.env\n");
    EXPECT_EQ(files.opened.size(), 200u); // two lines per round, 400 lines
    EXPECT_EQ(env.entries().size(), 200u);
}

TEST_F(EnvironmentRead, ShiftJisTrailBytesAreNotSyntax) {
    // 0x83 0x7C is a katakana whose second byte looks like "|"; 0x95 0x25 is not a pair.
    read("A x\x83\x7Cy|z\n#define%1 one\nC \x95%1\nD \x81\r\nE \x83|\n");
    EXPECT_EQ(value_of("A"), "x\x83\x7Cy z");
    EXPECT_EQ(value_of("C"), "\x95one");  // 0x25 cannot be a trail byte: "%1" is seen
    EXPECT_EQ(value_of("D"), "\x81");     // nor can a line end
    EXPECT_EQ(value_of("E"), "\x83\x7C"); // "|" after a lead byte is its trail byte
    // A name followed by a double-byte character whose trail would look like a separator.
    read("\x88\x9F KANJI\n");
    EXPECT_EQ(value_of("\x88\x9F"), "KANJI");
}

TEST_F(EnvironmentRead, FailedOpenIsReportedAndRetried) {
    int attempts = 0;
    env.read("game.env", [&](std::string_view) -> std::optional<std::string> {
        if (++attempts < 3) return std::nullopt;
        return std::string("A 1\n");
    });
    EXPECT_EQ(attempts, 3);
    ASSERT_EQ(platform.boxes.size(), 2u);
    char expected[256];
    std::snprintf(expected, sizeof expected, msg::kFfopenFailed, "game.env");
    EXPECT_EQ(platform.boxes[0], expected);
    EXPECT_EQ(value_of("A"), "1");
}

TEST_F(EnvironmentRead, GetIntUsesAtoiRules) {
    read("A 42\nB  -7px\nC abc\nD +12 34\nE 99999999999\n");
    EXPECT_EQ(env.get_int("A", 5), 42);
    EXPECT_EQ(env.get_int("B", 5), -7);
    EXPECT_EQ(env.get_int("C", 5), 0);
    EXPECT_EQ(env.get_int("D", 5), 12);
    EXPECT_EQ(env.get_int("E", 5), 2147483647);
    EXPECT_EQ(env.get_int("MISSING", 5), 5);
}

} // namespace
} // namespace tavrin
