// Story lines compile to a line mark, text, control codes with their operands (first operand on
// top, as system calls take arguments) and message steps: one before each control code that follows
// text and one at the end of the line's text, which is followed by a new line ("N").
#include <gtest/gtest.h>

#include <sstream>

#include "compiler.h"
#include "disassembler.h"

namespace tavrin {
namespace {

// The instructions of the entry function, without offsets, hashes or notes.
std::string story_code(const std::string& lines) {
    std::string source = "entry func main() {\n    story {\n" + lines + "\n    }\n}\n";
    auto r = compiler::compile_source(source, {});
    EXPECT_TRUE(r.ok) << r.messages("story");
    if (!r.ok) return {};
    auto listing = compiler::disassemble(r.object);
    std::istringstream in(listing.text);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';' || line == "entry:" || line.rfind("function ", 0) == 0) continue;
        line = line.substr(line.find("  ") + 2);
        out += line + "\n";
    }
    // Drop the function's own end.
    const std::string end = "push.i 0\nret\n";
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    return out.substr(0, out.size() - end.size());
}

TEST(StoryCodegen, LinesAndControlCodes) {
    struct Case {
        const char* lines;
        const char* code;
    } cases[] = {
        {"Hello.", "line 3\nmsg.text \"Hello.\"\nmsg.step\nmsg.ctrl \"N\"\n"},
        {"「やあ」[wait 300]ね。",
         "line 3\nmsg.text \"「やあ」\"\nmsg.step\npush.i 300\nmsg.ctrl \"t\"\nmsg.text \"ね。\"\nmsg.step\nmsg.ctrl \"N\"\n"},
        {"ね。[p]", "line 3\nmsg.text \"ね。\"\nmsg.step\nmsg.ctrl \"N\"\nmsg.ctrl \"p\"\n"},
        {"[color 0xFF]", "push.i -1\npush.i 255\nmsg.ctrl \"c\"\n"},
        {"[locate 10, 20][offset 3, 4][restore]",
         "push.i 20\npush.i 10\nmsg.ctrl \"l\"\npush.i 4\npush.i 3\nmsg.ctrl \"o\"\nmsg.ctrl \"r\"\n"},
        {"[font \"Gothic\", 24]",
         "push.s \"Gothic\"\npush.i 0\npush.i -1\npush.i -1\npush.i 24\nmsg.ctrl \"f\"\n"},
        {"[record 1, 2]",
         "push.i -99\npush.i -99\npush.i -99\npush.i -99\npush.i 2\npush.i 1\nmsg.ctrl \"g\"\n"},
        {"[voice 2, \"v_01\"][command \"shake\"][speed 3]",
         "msg.ctrl \"v2v_01\"\npush.s \"shake\"\nmsg.ctrl \"x\"\npush.i 3\nmsg.ctrl \"s\"\n"},
        {"[n][p][endpage][cls][nowait]",
         "msg.ctrl \"n\"\nmsg.ctrl \"p\"\nmsg.ctrl \"P\"\nmsg.ctrl \"w\"\nmsg.ctrl \"z\"\n"},
        {"{1 + 2} apples",
         "line 3\npush.i 1\npush.i 2\nadd.i\nmsg.ctrl \"d\"\nmsg.text \" apples\"\nmsg.step\nmsg.ctrl \"N\"\n"},
        {"one\n        two", "line 3\nmsg.text \"one\"\nmsg.step\nmsg.ctrl \"N\"\nline 4\nmsg.text \"two\"\nmsg.step\nmsg.ctrl \"N\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(story_code(c.lines), c.code);
    }
}

TEST(StoryCodegen, EveryTextLineIsCountedInTheLineMarks) {
    auto r = compiler::compile_source("entry func main() {\n  story {\n    a\n\n    b\n  }\n}\n", {});
    ASSERT_TRUE(r.ok);
    // Lines 3 and 5 are marked: the read-mark bitmap needs bits 0..5.
    uint32_t marks = static_cast<uint8_t>(r.object[20]) | static_cast<uint8_t>(r.object[21]) << 8;
    EXPECT_EQ(marks, 6u);
}

} // namespace
} // namespace tavrin
