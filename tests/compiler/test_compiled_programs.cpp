// Programs in the script language, compiled by tavrinc and run by the engine: each writes the
// values it computes, which must be what the language promises.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "compiled_game.h"
#include "disassembler.h"
#include "script/object_file.h"
#include "platform/text_encoding.h"

namespace tavrin {
namespace {

using test::compile_and_play;
using test::result_script;
using test::TempDir;

// One program of the table: body and functions go through result_script. expected is written in
// UTF-8 and is converted to Shift-JIS before it is compared with the file the script wrote.
struct ProgramCase {
    const char* name;
    const char* body;      // statements of the entry function
    const char* functions; // more functions of the start script
    const char* expected;  // lines of out/result.txt
};

// The expected lines fix the language's corners: -17 % 5 gives -2, and 2147483647 + 1 wraps to
// -2147483648. 7 / 0 gives 70000 and 7 % 0 gives 0. Assigning 2.9 to an int keeps 2, and _s$ ==
// "ABCD" is 1 with case "A" matching "a". Index -1 reads the same element as index 4, while index
// 5 reads 0. After _b# = _a# the arrays compare equal, after dim_copy# they do not. finally prints
// before the caller prints 42, the rest of leave() runs after skip_block, and no interruptible
// handler runs without input.
const ProgramCase kPrograms[] = {
    {"int arithmetic and precedence",
     "puti(2 + 3 * 4); puti((2 + 3) * 4); puti(17 / 5); puti(17 % 5); puti(-17 % 5); puti(1 << 4 | 3);"
     "puti(0xF0 & 0x3C ^ 0x0F); puti(-8 >> 1); puti(~5); puti(7 / 0); puti(7 % 0); puti(2147483647 + 1);",
     "", "14\n20\n3\n2\n-2\n19\n63\n-4\n-6\n70000\n0\n-2147483648\n"},
    {"floats and conversions",
     "var _f% = 7 / 2.0; puti(int(_f% * 10)); var _i = 2.9; puti(_i); _f% = 3; puti(int(_f% * 2.5));"
     "puti(int(-2.7)); var _g% = float(7) / 2; puti(int(_g% * 100)); puti(int(1.0 / 0.0));"
     "_f% = 1.5; _f% += 2; _f% *= 3; _f% -= 0.5; _f% /= 2; puti(int(_f% * 100));",
     "", "35\n2\n7\n-2\n350\n100000\n500\n"},
    {"comparisons give 1 or 0 as values and branch on any truth",
     "puti(3 >= 2); puti(2 >= 3); puti(1.5 < 2.5); puti(2.5 < 1.5); puti(2.0 >= 2); puti(1 < 2.5);"
     "puti(3 == 3); puti(3 != 3); puti(2 <= 2); puti(3 > 2.5);"
     "if (3 >= 2) put(\"ge\"); if (1.5 < 2.5) put(\"lt\"); if (!(1 > 2)) put(\"not\");",
     "", "1\n0\n1\n0\n1\n1\n1\n0\n1\n1\nge\nlt\nnot\n"},
    {"logical and, or and not",
     "puti(2 && 3); puti(2 && 0); puti(0 || 0); puti(0 || 5); puti(!7); puti(!0); var _z = 0; puti(!_z);"
     "puti(1.5 && 2);",
     "", "1\n0\n0\n1\n0\n1\n1\n1\n"},
    {"strings",
     "var _s$ = \"ab\"; _s$ += \"cd\"; put(_s$ + \"!\"); puti(_s$ == \"ABCD\"); puti(\"abc\" < \"abd\");"
     "puti(\"b\" > \"a\"); puti(\"a\" != \"a\"); puti(\"a\" <= \"a\"); puti(\"b\" >= \"c\"); puti(strlen(_s$));"
     "put(\"日本語\" + itoa$(42));",
     "", "abcd!\n1\n1\n1\n0\n1\n0\n4\n日本語42\n"},
    {"if, while, do, for, break and continue",
     "var _i, _n;"
     "for (_i = 0; _i < 10; _i++) { if (_i == 2) continue; if (_i == 5) break; _n += _i; } puti(_n);"
     "_i = 0; while (_i < 3) _i++; puti(_i);"
     "_i = 10; do { _i--; } while (_i > 7); puti(_i);"
     "_i = 0; do { _i++; if (_i == 2) continue; if (_i > 4) break; } while (1); puti(_i);"
     "if (_n > 100) put(\"big\"); else if (_n > 5) put(\"mid\"); else put(\"small\");",
     "", "8\n3\n7\n5\nmid\n"},
    {"switch on ints: dense tables, chains, ranges and comparisons",
     "var _k; for (_k = -1; _k < 6; _k++) { switch (_k) { case 0: put(\"zero\"); break; case 1: case 2: put(\"one-two\");"
     " case 3: put(\"three\"); break; case 4: put(\"four\"); break; default: put(\"other\"); } }"
     "for (_k = 0; _k < 5; _k++) { switch (_k * 10) { case < 10: put(\"<10\"); break; case 10 to 20: put(\"10-20\"); break;"
     " case >= 40: put(\">=40\"); break; default: put(\"30\"); } }"
     "switch (7) { case > 5: put(\">5\"); } switch (5) { case <= 5: put(\"<=5\"); } switch (9) { case 1: put(\"no\"); }",
     "",
     "other\nzero\none-two\nthree\none-two\nthree\nthree\nfour\nother\n<10\n10-20\n10-20\n30\n>=40\n>5\n<=5\n"},
    {"switch on strings and floats",
     "var _s$; for (_s$ = \"a\"; strlen(_s$) < 4; _s$ += \"a\") { switch (_s$) { case \"A\": put(\"one\"); break;"
     " case \"aa\": put(\"two\"); break; default: put(\"more\"); } }"
     "switch (2.5) { case 1.0: put(\"1.0\"); break; case 2.5: put(\"2.5\"); break; } switch (0.5) { case 0 to 1: put(\"0-1\"); }",
     "", "one\ntwo\nmore\n2.5\n0-1\n"},
    {"functions: recursion, parameters, conversions and typed results",
     "puti(fib(15)); puti(half(7)); put(greet$(\"Ann\")); puti(int(scale%(3, 2) * 10)); puti(ret_early(1)); puti(ret_early(0));"
     "puti(args3(1, 2, 3));",
     "func fib(_n) { if (_n < 2) return _n; return fib(_n - 1) + fib(_n - 2); }\n"
     "func half(_x%) { return _x% / 2; }\n"
     "func greet$(_who$) { var _s$ = \"Hi \" + _who$; return _s$; }\n"
     "func scale%(_a%, _b) { return _a% * _b + 0.5; }\n"
     "func ret_early(_x) { if (_x) return 10; put(\"fell through\"); }\n"
     "func args3(_a, _b, _c) { return _a * 100 + _b * 10 + _c; }\n",
     "610\n3\nHi Ann\n65\n10\nfell through\n0\n123\n"},
    {"arrays: elements, compound operators, increments, dimensions and equality",
     "var _a#, _b#, _m#, _s$#, _f%#; _a# = dim_create#(5); var _i; for (_i = 0; _i < 5; _i++) _a#[_i] = _i * _i;"
     "puti(_a#[4]); puti(_a#[-1]); puti(_a#[5]); _a#[1] += 10; _a#[1] *= 2; _a#[1] -= 1; puti(_a#[1]);"
     "_a#[2] <<= 3; puti(_a#[2]); puti(_a#[3]++); puti(++_a#[3]); puti(_a#[3]--); puti(--_a#[3]);"
     "_m# = dim_create#(3, 4); _m#[2, 3] = 7; puti(_m#[2, 3]); puti(_m#[1, 3]);"
     "_s$# = dim_create$#(2); _s$#[1] = \"x\"; _s$#[1] += \"y\"; put(_s$#[1]);"
     "_f%# = dim_create%#(2); _f%#[0] = 2; _f%#[0] -= 0.5; puti(int(_f%#[0] * 10));"
     "_b# = _a#; puti(_a# == _b#); puti(_a# != _b#); _b# = dim_copy#(_a#); puti(_a# == _b#);"
     "var _c3#; _c3# = dim_create#(2, 2, 2); _c3#[1, 1, 1] = 9; puti(_c3#[1, 1, 1]); puti(_c3#[0, 1, 1]);",
     "",
     "16\n16\n0\n21\n32\n9\n11\n11\n9\n7\n0\nxy\n15\n1\n0\n0\n9\n0\n"},
    {"compound assignment on variables",
     "var _x = 100; _x += 5; _x -= 3; _x *= 2; _x /= 4; _x %= 7; puti(_x); _x = 6; _x <<= 2; _x >>= 1; _x &= 10;"
     "_x |= 1; _x ^= 3; puti(_x); @g = 5; @g *= 3; puti(@g); puti(@g += 1); puti(_x = 4);",
     "", "2\n10\n15\n16\n4\n"},
    {"increments, decrements and unary operators on variables",
     "var _i = 5; puti(_i++); puti(_i); puti(++_i); puti(_i--); puti(--_i); puti(-_i); puti(!_i); puti(~_i);"
     "var _f% = 1.5; _f%++; puti(int(_f% * 10)); puti(int(-_f% * 10)); puti(+_i); puti(int(+_f%));"
     "puti(-(_i + 1)); puti(~(_i + 1)); puti(!(_i - 5));",
     "", "5\n6\n7\n7\n5\n-5\n0\n-6\n25\n-25\n5\n2\n-6\n-7\n1\n"},
    {"variables of every scope and group",
     "@a = 1; #b = 2; %c = 3; @a@OTHER = 10; puti(@a + #b + %c + @a@OTHER); @s$ = \"g\"; put(@s$);"
     "puti(get_variable(\"@a\")); puti(get_variable(\"@a@OTHER\")); set_variable(\"@d\", 9); puti(@d); show();",
     "func show() { puti(@a@GLOBAL); }\n", "16\ng\n1\n10\n9\n1\n"},
    {"finally runs when the function returns and keeps its result",
     "puti(guarded(1)); puti(guarded(0));",
     "func guarded(_x) { finally { put(\"cleanup\"); } if (_x) return 42; put(\"body\"); return 7; }\n",
     "cleanup\n42\nbody\ncleanup\n7\n"},
    {"skip_block leaves a block from a called function",
     "block { put(\"in\"); leave(); put(\"not reached\"); } put(\"after\");"
     "block { put(\"whole\"); } put(\"done\");",
     "func leave() { put(\"leaving\"); skip_block; put(\"still in leave\"); }\n",
     "in\nleaving\nstill in leave\nafter\nwhole\ndone\n"},
    {"interruptible bodies run to the end without input",
     "interruptible { put(\"body\"); wait(10); } on decide { put(\"decided\"); } on cancel { put(\"cancelled\"); }"
     " on skip { put(\"skipped\"); } interruptible { put(\"second\"); } on any { put(\"any\"); } nop; put(\"end\");",
     "", "body\nsecond\nend\n"},
    {"function hashes start threads and call by hash",
     "thread_create(&worker); wait(50); puti(@done); puti(call_func(\"start\", &twice, 21));",
     "func worker() { @done = 5; }\nfunc twice(_x) { return _x * 2; }\n", "5\n42\n"},
};

// ASSERT on the compile status ends the whole test at the first case that fails to compile, with
// the trace naming it. Failures while playing only mark the case, and the loop goes on.
TEST(CompiledPrograms, ComputeWhatTheLanguagePromises) {
    for (const ProgramCase& c : kPrograms) {
        SCOPED_TRACE(c.name);
        // A fresh TempDir per case gives each game its own folder and so, through
        // compile_and_play, its own title and its own scenario and out folders.
        TempDir game;
        // Only start.tvs is given, so each program is a single object. result_script wraps the
        // body in an entry function that opens the result file first and calls system_end last.
        auto run = compile_and_play(game, {{"start.tvs", result_script(c.body, c.functions)}});
        ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
        EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
        // Scripts write Shift-JIS.
        EXPECT_EQ(run.result, *utf8_to_cp932(c.expected));
        // Any message on the engine's standard error fails the case even when its exit status is
        // 0.
        EXPECT_EQ(run.play.err, "");
        // The disassembler's listing of the object reads back to the same code.
        auto image = parse_object(game.read("scenario/start.tvo"));
        ASSERT_TRUE(image);
        auto listing = compiler::disassemble(game.read("scenario/start.tvo"));
        ASSERT_TRUE(listing.ok);
        auto code = compiler::assemble_listing(listing.text);
        ASSERT_TRUE(code);
        // Only the first code_size bytes of image->code are compared, and the reassembled listing
        // must reproduce them byte for byte.
        EXPECT_EQ(*code, std::string(image->code.begin(), image->code.begin() + image->code_size));
    }
}

// Each of the three sources becomes its own object under its own group. start reaches LIB by
// writing the group after each name, and reaches LIB2 through an extern declaration, so triple is
// called without a group.
TEST(CompiledPrograms, CallFunctionsOfAnotherObjectByGroup) {
    TempDir game;
    // group LIB puts both functions of this object under LIB, which is why start names them
    // twice@LIB and name$@LIB.
    std::string lib = "group LIB;\nfunc twice(_x) { return _x * 2; }\nfunc name$() { return \"lib\"; }\n";
    // call_func loads an object; then its functions are called directly.
    std::string start = result_script("call_func(\"lib\", &twice@LIB, 0); call_func(\"lib2\", &triple, 0);"
                                      " puti(twice@LIB(21)); puti(triple(3)); put(name$@LIB());",
                                      "extern func triple@LIB2(_x);\n");
    std::string lib2 = "group LIB2;\nfunc triple(_x) { return _x * 3; }\n";
    auto run = compile_and_play(game, {{"start.tvs", start}, {"lib.tvs", lib}, {"lib2.tvs", lib2}});
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // The result here is plain ASCII, so it is compared without conversion to Shift-JIS.
    EXPECT_EQ(run.result, "42\n9\nlib\n");
}

// --scramble and --no-line-marks change only the object's form: the output must be the same as for
// a plain compile.
TEST(CompiledPrograms, ScrambledObjectsWithoutLineMarksRunAlike) {
    TempDir game;
    auto run = compile_and_play(game, {{"start.tvs", result_script("puti(6 * 7); put(\"日本\");")}},
                                {"--scramble", "--no-line-marks"});
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    EXPECT_EQ(run.result, "42\n" + *utf8_to_cp932("日本") + "\n");
    auto image = parse_object(game.read("scenario/start.tvo"));
    ASSERT_TRUE(image);
    // parse_object reports the scrambled flag and a line-mark count of zero, which is where both
    // options show in the object.
    EXPECT_TRUE(image->scrambled);
    EXPECT_EQ(image->line_marks, 0u);
}

// Story text goes to the headless engine's standard output rather than to out/result.txt, so
// run.play.out is checked, and it is expected in UTF-8.
TEST(CompiledPrograms, StoryTextIsShownLineByLine) {
    TempDir game;
    std::string source = "func init() {}\n"
                         "entry func main() {\n"
                         "    story {\n"
                         "        「こんにちは」と彼女は言った。\n"
                         "        [wait 100]Brackets [[like this]] and braces {{too}}.\n"
                         "        // a comment line\n"
                         "\n"
                         "        [p]\n"
                         "        Last line.\n"
                         "    }\n"
                         "    system_end();\n"
                         "}\n";
    auto run = compile_and_play(game, {{"start.tvs", source}});
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // The comment line, the empty line and the [wait 100] and [p] codes print nothing. Doubled
    // brackets and braces print as single ones.
    EXPECT_EQ(run.play.out, "「こんにちは」と彼女は言った。\nBrackets [like this] and braces {too}.\nLast line.\n");
}

// A value shown with {expression} is control code "d" with its operand on the stack.
TEST(CompiledPrograms, StoryValuesAreShownInTheirLine) {
    TempDir game;
    std::string source = "func init() {}\n"
                         "entry func main() {\n"
                         "    story {\n"
                         "        Value: {6 * 7}, {1.5}, {\"text\"}.\n"
                         "    }\n"
                         "    system_end();\n"
                         "}\n";
    auto run = compile_and_play(game, {{"start.tvs", source}});
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    // Each value lands inside its line: the int as 42, the float with six decimals as 1.500000,
    // and the string without quotes.
    EXPECT_EQ(run.play.out, "Value: 42, 1.500000, text.\n");
}

// tavrinc is not run here: the engine itself compiles start.tvs and leaves start.tvo behind. No
// --run-ms is given, and the run ends at system_end.
TEST(CompiledPrograms, TheEngineCompilesAChangedSourceInDevelopmentMode) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Compiled in development mode\nSTARTUP start\n");
    game.write("scenario/start.tvs", "func init() {}\nentry func main() { story {\n  compiled by the engine\n}\n"
                                     " system_end(); }\n");
    auto r = test::run_program("tavrin", {"--headless", "--virtual-clock", "--settings-dir=" + settings.path(),
                                          game.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "compiled by the engine\n");
    EXPECT_FALSE(game.read("scenario/start.tvo").empty());

    // A source newer than its object is compiled again before the object is loaded.
    game.write("scenario/start.tvs", "func init() {}\nentry func main() { story {\n  changed\n}\n system_end(); }\n");
    // The rewritten source could carry the same timestamp as the object written by the first run.
    // Moving its time 10 seconds ahead makes it strictly newer.
    auto source = std::filesystem::path(game.path()) / "scenario/start.tvs";
    std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::seconds(10));
    r = test::run_program("tavrin", {"--headless", "--virtual-clock", "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Seeing the changed story shows that the object was rebuilt, not the old one loaded.
    EXPECT_EQ(r.out, "changed\n");
}

} // namespace
} // namespace tavrin
