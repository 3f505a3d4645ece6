// Bad sources: every error is reported as "file(line:col): message", several per run, and no
// object is written.
#include <gtest/gtest.h>

#include "compiler.h"
#include "compiled_game.h"

namespace tavrin {
namespace {

using compiler::compile_source;
using compiler::CompileOptions;

// Compiles under the file name bad.tvs and requires failure with no object. It returns every
// message, each prefixed with bad.tvs and ending in a newline.
std::string errors_of(const std::string& source) {
    CompileOptions options;
    options.file_name = "bad.tvs";
    auto r = compile_source(source, options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.object.empty());
    return r.messages("bad.tvs");
}

// messages holds the full expected text of all errors of source, in the order they are reported.
struct ErrorCase {
    const char* source;
    const char* messages;
};

// Columns count from 1: in "func main() { _x = 1; }" the underscore of _x is the 15th character,
// hence 1:15. Several cases check that compiling goes on after an error and reports later ones in
// the same statement list or a later function. A function declared without a group is reported by
// its full name ending in @GLOBAL.
const ErrorCase kErrors[] = {
    {"func main() { _x = 1; }", "bad.tvs(1:15): unknown local variable '_x' (declare it with 'var _x;')\n"},
    {"func main() { nothing(1); }",
     "bad.tvs(1:15): unknown function 'nothing' (a function of another object needs its group, as in "
     "nothing@GLOBAL, or an 'extern func' declaration)\n"},
    {"func main() { wait(); strlen(\"a\", 2); }",
     "bad.tvs(1:15): 'wait' takes 1 argument, not 0\nbad.tvs(1:23): 'strlen' takes 1 argument, not 2\n"},
    {"func main() { registry_get(); }", "bad.tvs(1:15): 'registry_get' takes 1 to 2 arguments, not 0\n"},
    {"func f(_a, _b$) { }\nfunc main() { f(1); f(1, 2); }",
     "bad.tvs(2:15): 'f' takes 2 arguments, not 1\n"
     "bad.tvs(2:26): an int cannot be used as argument 2 of 'f', which is a string\n"},
    {"func main() { @n = \"text\"; var _s$ = 1; }",
     "bad.tvs(1:20): a string cannot be used as '@n', which is an int\n"
     "bad.tvs(1:38): an int cannot be used as local '_s$', which is a string\n"},
    {"func main() { var _s$; _s$ = \"a\" + 1; _s$ -= \"b\"; }",
     "bad.tvs(1:34): '+' cannot combine a string and an int (use itoa$ to turn a number into text)\n"
     "bad.tvs(1:43): '-=' cannot be used on a string ('_s$')\n"},
    {"func main() { var _f%; _f% = _f% % 2; @x[1] = 2; }",
     "bad.tvs(1:34): '%' cannot combine a float and an int (it needs ints; use int() to convert)\n"
     "bad.tvs(1:39): '@x' is not an array (array names end in '#', '%#' or '$#')\n"},
    {"func main() { var _a#; _a#[1, 2, 3, 4] = 0; }", "bad.tvs(1:24): an array element takes 1 to 3 indexes\n"},
    {"func main() { break; continue; }",
     "bad.tvs(1:15): 'break' outside a loop or switch\nbad.tvs(1:22): 'continue' outside a loop\n"},
    {"func main() { if (1 { } }\nfunc other() { x = ; }",
     "bad.tvs(1:21): expected ')' but found '{'\nbad.tvs(2:16): 'x' is not a value (a call needs '(')\n"},
    {"func main() { return 1 }", "bad.tvs(1:24): expected ';' but found '}'\n"},
    {"func f() {}\nfunc f() {}\nentry func a() {}\nentry func b() {}",
     "bad.tvs(2:1): function '$f@GLOBAL' is defined twice (first at line 1)\n"
     "bad.tvs(4:1): a second entry function (the first is 'a')\n"},
    {"func main() { var _s$ = \"\xF0\x9F\x98\x80\"; }", "bad.tvs(1:25): '\xF0\x9F\x98\x80' has no Shift-JIS form\n"},
    {"func main() {\n  story {\n    [bogus 1]text\n    [wait]x {1 +}\n    [voice _x, \"v\"]\n  }\n}",
     "bad.tvs(3:5): unknown control code 'bogus' (n, p, endpage, cls, nowait, restore, wait, speed, color, locate, "
     "offset, font, record, command, voice)\n"
     "bad.tvs(4:5): [wait] takes 1 operand, not 0\n"
     "bad.tvs(4:17): expected a value but found the end of the file\n"
     "bad.tvs(5:5): voice takes a channel 0 to 9 and a file name, both written out: [voice 1, \"v_0001\"]\n"},
    {"func main() {\n  story {\n    never closed", "bad.tvs(2:3): story block is not closed (a line holding only '}' ends it)\n"
                                                   "bad.tvs(3:17): expected '}' before the end of the file\n"},
    {"func main() { var _x = 99999999999; \"open }", "bad.tvs(1:24): number does not fit in 32 bits\n"
                                                    "bad.tvs(1:37): string is not closed on its line\n"
                                                    "bad.tvs(1:44): expected ';' but found the end of the file\n"},
    {"func main() { finally { return; } switch (\"a\") { case 1: } }",
     "bad.tvs(1:25): 'return' inside 'finally': the function is already returning\n"
     "bad.tvs(1:55): an int cannot be used as a case value, which is a string\n"},
    {"x = 1;", "bad.tvs(1:1): expected 'func', 'entry func', 'extern func' or 'group' at file level\n"},
};

// The whole message text must match, so any change of wording or column in the compiler shows
// here, with the trace naming the source.
TEST(CompilerErrors, ReportPositionAndReasonForEachError) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(errors_of(c.source), c.messages);
    }
}

// 5000 levels of parentheses, a chain of 5000 additions and 5000 nested blocks must each end in a
// "nesting is too deep" error instead of deep recursion.
TEST(CompilerErrors, DeepNestingIsRefusedNotRecursedInto) {
    std::string deep = "func main() { var _x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
    EXPECT_NE(errors_of(deep).find("nesting is too deep"), std::string::npos);
    std::string chain = "func main() { var _x = 1";
    // Even this flat chain of "+ 1" terms is expected to hit the nesting limit.
    for (int k = 0; k < 5000; ++k) chain += " + 1";
    EXPECT_NE(errors_of(chain + "; }").find("nesting is too deep"), std::string::npos);
    std::string blocks = "func main() " + std::string(5000, '{') + std::string(5000, '}');
    EXPECT_NE(errors_of(blocks).find("nesting is too deep"), std::string::npos);
}

// One tavrinc run on a bad and a good file: errors go to standard error, prefixed with the path
// exactly as given. The good file still gets its object, the bad one gets none, and the status is
// 1.
TEST(CompilerErrors, TavrincExitsWithStatus1AndWritesNoObject) {
    test::TempDir dir;
    dir.write("bad.tvs", "func main() { _y = 1; }\nfunc other() { nope(); }\n");
    dir.write("good.tvs", "func main() { }\n");
    auto r = test::run_program("tavrinc", {dir.path() + "/bad.tvs", dir.path() + "/good.tvs"});
    EXPECT_EQ(r.exit_code, 1);
    std::string file = dir.path() + "/bad.tvs";
    // Both messages come from bad.tvs in source order; good.tvs adds none.
    EXPECT_EQ(r.err, file + "(1:15): unknown local variable '_y' (declare it with 'var _y;')\n" + file +
                         "(2:16): unknown function 'nope' (a function of another object needs its group, as in "
                         "nope@GLOBAL, or an 'extern func' declaration)\n");
    EXPECT_TRUE(dir.read("bad.tvo").empty());
    EXPECT_FALSE(dir.read("good.tvo").empty());
    // A source that does not exist gives status 1, like a compile error, while an unknown option
    // gives 2.
    EXPECT_EQ(test::run_program("tavrinc", {dir.path() + "/missing.tvs"}).exit_code, 1);
    EXPECT_EQ(test::run_program("tavrinc", {"--bogus"}).exit_code, 2);
}

TEST(CompilerErrors, ShiftJisSourcesAreReadAsShiftJis) {
    // "表示" in Shift-JIS inside a string: not UTF-8, so the file is read as Shift-JIS.
    std::string source = "func main() { var _s$ = \"\x95\x5C\x8E\xA6\"; }\n";
    // messages gets a placeholder name here, used only if the compile fails.
    auto r = compile_source(source, {});
    ASSERT_TRUE(r.ok) << r.messages("x");
    // The string's bytes must reach the object as they were, without re-encoding.
    EXPECT_NE(r.object.find("\x95\x5C\x8E\xA6"), std::string::npos);
}

} // namespace
} // namespace tavrin
