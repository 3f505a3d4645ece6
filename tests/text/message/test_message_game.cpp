// A compiled game drives the message window: console calls, story control codes, the events they
// raise and the text printed by a headless run.
#include <gtest/gtest.h>

#include "compiler/compiled_game.h"

namespace tavrin {
namespace {

using namespace test;

TEST(MessageGame, StoryCodesRaiseTheirEventsInOrder) {
    TempDir game;
    std::string functions = "func on_page() { put(\"page\"); }\n"
                            "func on_record(_a, _b) { puti(_a * 10 + _b); }\n"
                            "func on_command(_s$) { put(\"command \" + _s$); }\n"
                            "func on_clear() { put(\"clear\"); }\n";
    std::string body = "    event_hook(\"message_page\", &on_page);\n"
                       "    event_hook(\"message_record\", &on_record);\n"
                       "    event_hook(\"message_command\", &on_command);\n"
                       "    event_hook(\"message_clear\", &on_clear);\n"
                       "    puti(console_is_on());\n"
                       "    console_on();\n"
                       "    puti(console_is_on());\n"
                       "    var _t0 = timer();\n"
                       "    story {\n"
                       "        [color 0xFF8040]Hello,[wait 500] there.[record 1, 2][command \"go\"]\n"
                       "        [p]\n"
                       "        [nowait][wait 5000]「こんにちは」\n"
                       "    }\n"
                       "    puti(timer() - _t0 >= 500);\n"
                       "    puti(timer() - _t0 < 1000);\n"
                       "    console_cls();\n"
                       "    puti(console_log_pages());\n";
    auto run = compile_and_play(game, {{"start.tvs", result_script(body, functions)}});
    ASSERT_EQ(run.compile.exit_code, 0) << run.compile.err;
    EXPECT_EQ(run.play.exit_code, 0) << run.play.err;
    // A control code after text shows that text first: one printed line per message step.
    EXPECT_EQ(run.play.out, "Hello,\n there.\n「こんにちは」\n");
    // The record's hook runs before the next code; the page break's before the next line.
    EXPECT_EQ(run.result, "0\n1\n12\ncommand go\npage\n1\n1\nclear\n2\n");
}

} // namespace
} // namespace tavrin
