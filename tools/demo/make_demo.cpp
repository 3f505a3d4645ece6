// Writes the demo game's start object. The demo is assembled here until the script compiler
// exists; then its source replaces this program.
//
// usage: tavrin-make-demo OUTPUT.tvo
#include <cstdio>
#include <string>

#include "common/crc32.h"
#include "platform/text_encoding.h"
#include "script/code_builder.h"
#include "script/syscall.h"

using namespace tavrin;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrin-make-demo OUTPUT.tvo\n");
        return 2;
    }
    const char* story[] = {
        "「ようこそ、Tavrin へ。」",
        "This scene is a compiled script object, run by the engine's interpreter.",
        "Story text goes through the message layer; without a window it is printed here.",
        "（ウィンドウと絵は、もうすぐ届きます。）",
    };

    // Builds two functions: $init@GLOBAL only returns 0, and $main@GLOBAL, marked as the entry,
    // shows each story line and then ends the program.
    CodeBuilder b;
    b.function(crc32("$init@GLOBAL"));
    b.push_int(0);
    b.op(Op::Return);

    b.function(crc32("$main@GLOBAL"));
    b.entry();
    uint16_t line = 1;
    // Each line is converted to CP932 first. If a line has no CP932 form, the program exits with 1
    // and writes nothing.
    for (const char* utf8 : story) {
        auto sjis = utf8_to_cp932(utf8);
        if (!sjis) return 1;
        // line starts at 1 and ends one past the last line, which is 5 after four lines. That
        // final value is what object() receives.
        b.line(line++);
        b.text(Op::MessageText, *sjis);
        b.op(Op::MessageStep);
        // 400 is pushed as the single argument of wait, matching the argument count 1 in the call
        // below.
        b.push_int(400);
        b.sys(true, syscall_hash("wait"), 1);
    }
    b.sys(true, syscall_hash("system_end"), 0);
    b.op(Op::Return);

    std::string object = b.object(line);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(object.data(), 1, object.size(), out) != object.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "tavrin-make-demo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
