// file_open, file_create, file_read, file_read$ and file_puts, run from hand-assembled scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "syscall_test_util.h"

namespace tavrin {
namespace {

using namespace test;

// Emits "@name = call(@h)" for a handle kept in "@h".
void read_into(CodeBuilder& b, std::string_view call, std::string_view name, int32_t type) {
    load_global(b, "@h");
    sys(b, call, 1);
    store_global(b, name, type);
}

TEST(FileSyscalls, ReadsFieldsAcrossLinesWithoutComments) {
    ScriptHarness h;
    // Traced against the checks below: the line starting with ';' and the blank line are skipped.
    // "  alpha , 12 // …" yields the trimmed "alpha" and 12, with the // tail dropped. " -7,x,"
    // yields -7, "x" and an empty field. The last line yields the name, cut at ';'. Both "\r\n"
    // and "\n" end a line.
    h.dir.write("scenario/data.csv", "; a comment line\r\n  alpha , 12 // the rest is a comment\n\n -7,x,\n" +
                                         sj("名前") + ";tail\n");
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, "file_open", {"data.csv"});
    store_global(b, "@h");
    read_into(b, "file_read$", "@a", kTypeString);
    read_into(b, "file_read", "@b", kTypeInt);
    read_into(b, "file_read", "@c", kTypeInt);
    read_into(b, "file_read$", "@d", kTypeString);
    // An empty field read as an int gives 0.
    read_into(b, "file_read", "@e", kTypeInt); // the empty field after "x,"
    read_into(b, "file_read$", "@f", kTypeString);
    // After the last field, file_read$ gives "" and file_read gives 0, both without a message box.
    read_into(b, "file_read$", "@g", kTypeString); // past the end
    read_into(b, "file_read", "@i", kTypeInt);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);

    // A handle that opened is positive; 0 is the failure value, as the next test shows.
    EXPECT_GT(h.global_int("@h"), 0);
    EXPECT_EQ(h.global_text("@a"), "alpha");
    EXPECT_EQ(h.global_int("@b"), 12);
    EXPECT_EQ(h.global_int("@c"), -7);
    EXPECT_EQ(h.global_text("@d"), "x");
    EXPECT_EQ(h.global_int("@e"), 0);
    EXPECT_EQ(h.global_text("@f"), sj("名前"));
    EXPECT_EQ(h.global_text("@g"), "");
    EXPECT_EQ(h.global_int("@i"), 0);
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(FileSyscalls, OpeningAMissingFileGivesZeroQuietly) {
    ScriptHarness h;
    // run_call leaves the call's result in @r. A missing file yields 0 without any box, unlike the
    // bad handles further down.
    ASSERT_TRUE(run_call(h, "file_open", {"missing.csv"}));
    EXPECT_EQ(h.global_int("@r"), 0);
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(FileSyscalls, CreateAndPutsWriteLinesInTheGameFolder) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, "file_create", {"out.txt"});
    store_global(b, "@h");
    b.push_string("first line");
    load_global(b, "@h");
    sys(b, "file_puts", 2);
    store_global(b, "@r");
    b.push_string(sj("二行目"));
    load_global(b, "@h");
    sys(b, "file_puts", 2, true);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_GT(h.global_int("@h"), 0);
    EXPECT_EQ(h.global_int("@r"), h.global_int("@h")); // file_puts returns the handle
    // Closing the handles first ensures the written lines are on disk before the read. Input files
    // are placed under "scenario/", while this output is read from the top of the game folder.
    // Each file_puts line ends with "\n".
    h.engine->files.close_all();
    EXPECT_EQ(h.dir.read("out.txt"), "first line\n" + sj("二行目") + "\n");
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST(FileSyscalls, CreateRefusesNamesOutsideTheGameFolder) {
    // The names include parent steps with either separator, Unix and drive-letter absolute paths,
    // and a bare "..". Each one is expected to give handle 0 and a single box naming file_create
    // and the rejected name.
    const char* names[] = {"../escape.txt",           "/tmp/tavrin-escape.txt", "C:\\escape.txt",
                           "sub\\..\\..\\escape.txt", "a/../../escape.txt",     ".."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ScriptHarness h;
        ASSERT_TRUE(run_call(h, "file_create", {name}));
        EXPECT_EQ(h.global_int("@r"), 0);
        ASSERT_EQ(h.platform.boxes.size(), 1u);
        EXPECT_NE(h.platform.boxes[0].find("file_create : "), std::string::npos);
        EXPECT_NE(h.platform.boxes[0].find(name), std::string::npos);
        // No escape.txt may appear beside the game folder, whichever name was tried.
        EXPECT_FALSE(std::filesystem::exists(h.dir.path() + "/../escape.txt"));
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/tavrin-escape.txt"));
}

TEST(FileSyscalls, BadHandlesAreReported) {
    struct Case {
        const char* call;
        std::vector<Arg> args;
        int32_t result_type;
    };
    // Handle 999 was never opened and 0 is the failure value. Each call yields the empty result of
    // its type and one box that contains "call : " and the handle in brackets.
    const Case cases[] = {
        {"file_read", {999}, kTypeInt},
        {"file_read$", {999}, kTypeString},
        {"file_puts", {999, "text"}, kTypeInt},
        {"file_read", {0}, kTypeInt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ScriptHarness h;
        ASSERT_TRUE(run_call(h, c.call, c.args, c.result_type));
        if (c.result_type == kTypeString)
            EXPECT_EQ(h.global_text("@r"), "");
        else
            EXPECT_EQ(h.global_int("@r"), 0);
        ASSERT_EQ(h.platform.boxes.size(), 1u);
        std::string expected = std::string(c.call) + " : ";
        EXPECT_NE(h.platform.boxes[0].find(expected), std::string::npos) << h.platform.boxes[0];
        // In every case the first argument is the handle, so its int field names it.
        EXPECT_NE(h.platform.boxes[0].find("[" + std::to_string(c.args[0].i) + "]"), std::string::npos);
    }
}

TEST(FileSyscalls, HandlesKeepTheirDirection) {
    // Reading from a file created for writing, and writing to one opened for reading, are refused.
    ScriptHarness h;
    h.dir.write("scenario/in.csv", "1,2\n");
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, "file_create", {"w.txt"});
    store_global(b, "@h");
    // The write handle refuses the read, giving 0 in @a and the first box, from file_read.
    read_into(b, "file_read", "@a", kTypeInt);
    emit_call(b, "file_open", {"in.csv"});
    store_global(b, "@h");
    b.push_string("x");
    load_global(b, "@h");
    sys(b, "file_puts", 2);
    store_global(b, "@b");
    // The refused file_puts did not disturb the read handle, so the first field, 1, is still read.
    read_into(b, "file_read", "@c", kTypeInt);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@a"), 0);
    EXPECT_EQ(h.global_int("@b"), 0);
    EXPECT_EQ(h.global_int("@c"), 1); // the read handle still reads
    ASSERT_EQ(h.platform.boxes.size(), 2u);
    EXPECT_NE(h.platform.boxes[0].find("file_read : "), std::string::npos);
    EXPECT_NE(h.platform.boxes[1].find("file_puts : "), std::string::npos);
}

} // namespace
} // namespace tavrin
