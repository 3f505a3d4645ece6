// Loaded objects: stored names, loading and refreshing, function lookup order, scrambled code and
// damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "script/read_marks.h"
#include "script/scramble_key.h"
#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// An object whose function "main" stores `value` into @r and returns.
CodeBuilder storing(int32_t value, std::string_view function = "main", uint16_t line = 0) {
    CodeBuilder b;
    b.function(fn(function));
    if (line) b.line(line);
    b.push_int(value);
    store_global(b, "@r");
    b.op(Op::Return);
    return b;
}

void set_time(ScriptHarness& h, const std::string& relative, std::filesystem::file_time_type t) {
    std::filesystem::last_write_time(std::filesystem::path(h.dir.path()) / relative, t);
}
std::filesystem::file_time_type get_time(ScriptHarness& h, const std::string& relative) {
    return std::filesystem::last_write_time(std::filesystem::path(h.dir.path()) / relative);
}

TEST(ObjectNames, RequestsReduceToOneStoredName) {
    const char* requests[] = {"start", "Start.tvo", "dir\\start.txt", "dir/sub/START", "C:start.tvs"};
    for (const char* r : requests) {
        SCOPED_TRACE(r);
        EXPECT_EQ(stored_object_name(r), "START.TVO");
    }
    EXPECT_TRUE(object_names_equal("START.TVO", "start.tvo"));
    // Full-width Latin letters are raised too; other double-byte characters stay.
    std::string wide = "\x82\x81\x82\x9A\x88\x9F"; // a, z (full width), then a kanji
    EXPECT_EQ(stored_object_name(wide), "\x82\x60\x82\x79\x88\x9F.TVO");
}

TEST(ObjectLoading, LoadingTwiceDoesNotReadTheFileAgain) {
    ScriptHarness h;
    h.add_object("start", storing(1));
    ScriptObject& first = h.vm().objects.load("Start.tvo");
    EXPECT_EQ(first.name, "START.TVO");
    auto when = get_time(h, "scenario/start.tvo");
    // New content with the old time: the stored object stays as it is.
    h.dir.write("scenario/start.tvo", storing(2).object());
    set_time(h, "scenario/start.tvo", when);
    ScriptObject& second = h.vm().objects.load("start");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(h.vm().objects.count(), 1u);
    EXPECT_EQ(h.run("start", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 1);
}

// A touched file refreshes the record in place; the read marks survive an unchanged count.
TEST(ObjectLoading, ATouchedFileRefreshesInPlace) {
    struct Case {
        const char* what;
        uint32_t new_line_marks;
        bool marks_kept;
    } const cases[] = {{"same line-mark count", 16, true}, {"other line-mark count", 24, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        h.add_object("start", storing(1, "main", 3).object(16));
        EXPECT_EQ(h.run("start", fn("main")), kYieldMainFreed);
        auto& marks = h.vm().objects.read_marks();
        ASSERT_TRUE(marks.count("START.TVO"));
        EXPECT_EQ(marks["START.TVO"].bits[0], 1u << 3);
        ScriptObject* before = h.vm().objects.find_loaded("START.TVO");
        auto when = get_time(h, "scenario/start.tvo");
        h.dir.write("scenario/start.tvo", storing(2, "main", 5).object(c.new_line_marks));
        set_time(h, "scenario/start.tvo", when + std::chrono::seconds(5));
        ScriptObject& after = h.vm().objects.load("start");
        EXPECT_EQ(&after, before);
        EXPECT_EQ(after.line_marks, c.new_line_marks);
        EXPECT_EQ(marks["START.TVO"].bits[0], c.marks_kept ? 1u << 3 : 0u);
        EXPECT_EQ(h.run("start", fn("main")), kYieldMainFreed);
        EXPECT_EQ(h.global_int("@r"), 2);
        EXPECT_EQ(marks["START.TVO"].bits[0], (c.marks_kept ? 1u << 3 : 0u) | 1u << 5);
    }
}

// The calling object's own function first; otherwise the most recently loaded object's.
// The line instruction keeps an object's read-mark record between lines; when the records are
// replaced (a read-mark file read while the object stays loaded) it finds the new one, in every
// way of running.
TEST(ObjectLoading, LineMarksFollowReplacedReadMarkRecords) {
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast);
        ScriptHarness h;
        h.vm().fast_form = fast;
        h.vm().hot_loop = fast;
        h.add_object("start", storing(1, "main", 3).object(16));
        EXPECT_EQ(h.run("start", fn("main")), kYieldMainFreed);
        h.vm().objects.read_marks().clear();
        readmark_attach(h.vm().objects.read_marks(), "START.TVO", 16);
        EXPECT_EQ(h.run("start", fn("main")), kYieldMainFreed);
        EXPECT_EQ(h.vm().objects.read_marks()["START.TVO"].bits[0], 1u << 3);
    }
}

TEST(ObjectLoading, FunctionsResolveInTheCallerFirstThenNewestFirst) {
    ScriptHarness h;
    h.add_object("older", storing(1, "f"));
    h.add_object("newer", storing(2, "f"));
    CodeBuilder own = storing(3, "f");
    own.function(fn("main"));
    own.call(true, fn("f"), 0);
    own.op(Op::Return);
    h.add_object("own", own);
    CodeBuilder none;
    none.function(fn("main2"));
    none.call(true, fn("f"), 0);
    none.op(Op::Return);
    h.add_object("none", none);
    ScriptEngine& vm = h.vm();
    vm.objects.load("older");
    vm.objects.load("newer");
    vm.objects.load("none");
    EXPECT_EQ(h.run("none", fn("main2")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 2); // the newer of the two others
    vm.objects.load("older"); // unchanged: keeps its place in the list
    EXPECT_EQ(h.run("own", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 3);
    // "none" is newer than "own" but its call site cached the first answer.
    EXPECT_EQ(h.run("none", fn("main2")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 2);
}

// A refreshed callee gets new code; a call instruction that already cached the old address
// must reach the new function, not end the thread.
TEST(ObjectLoading, ACachedCallFollowsARefreshedCallee) {
    ScriptHarness h;
    h.add_object("lib", storing(1, "f"));
    CodeBuilder caller;
    caller.function(fn("main"));
    caller.call(true, fn("f"), 0);
    caller.op(Op::Return);
    h.add_object("caller", caller);
    h.vm().objects.load("lib");
    EXPECT_EQ(h.run("caller", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 1);
    CodeBuilder lib2;
    lib2.function(fn("g")); // f moves within the object
    lib2.op(Op::Return);
    lib2.u16(static_cast<uint16_t>(Op::Nop191));
    lib2.function(fn("f"));
    lib2.push_int(2);
    store_global(lib2, "@r");
    lib2.op(Op::Return);
    auto when = get_time(h, "scenario/lib.tvo");
    h.dir.write("scenario/lib.tvo", lib2.object());
    set_time(h, "scenario/lib.tvo", when + std::chrono::seconds(5));
    h.vm().objects.load("lib");
    EXPECT_EQ(h.run("caller", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 2);
    EXPECT_TRUE(h.platform.boxes.empty()) << h.platform.boxes[0];
}

TEST(ObjectFiles, ScrambledCodeDescramblesWithTheKeyFromByteZero) {
    for (size_t size : {size_t(1), size_t(1000), size_t(1024), size_t(1500), size_t(2100)}) {
        SCOPED_TRACE(size);
        std::string code(size, '\0');
        for (size_t i = 0; i < size; ++i) code[i] = static_cast<char>(i * 7 + 3);
        std::string file = write_object(0, 0, {{fn("main"), 0}}, code, false);
        std::memcpy(file.data(), kObjectMagicScrambled, 16);
        size_t start = file.size() - size;
        for (size_t i = 0; i < size; ++i) file[start + i] = static_cast<char>(file[start + i] ^ kScrambleKey[i % 1024]);
        auto image = parse_object(file);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->scrambled);
        EXPECT_EQ(image->code_size, size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->code.data()), size), code);
    }
}

TEST(ObjectFiles, AScrambledObjectRuns) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    for (int i = 0; i < 700; ++i) b.op(Op::Nop191); // 1,400 bytes: the key wraps inside the code
    b.push_int(42);
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("s", b.object(0, true));
    EXPECT_EQ(h.run("s", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 42);
}

// Each damaged file gives the load failure report; the test platform retries ten times, then
// cancels, which ends the program with -1.
TEST(ObjectFiles, DamagedObjectsReportTheLoadFailure) {
    std::string good = storing(1).object();
    auto with_u32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"empty file", ""},
        {"short header", good.substr(0, 20)},
        {"wrong magic", "TavrinObjZ1.000" + good.substr(15)},
        {"huge function count", with_u32(24, 0x20000000)},
        {"function outside the code", with_u32(32, 0x1000)},
        {"entry outside the code", with_u32(16, 0x1000)},
        {"code size beyond the file", with_u32(36, 0x7FFFFFF0)},
        {"truncated code", good.substr(0, good.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptHarness h;
        h.add_object("bad", c.bytes);
        int code = 0;
        try {
            h.vm().objects.load("bad");
        } catch (const ExitCalled& e) {
            code = e.code ? e.code : 1000;
        }
        EXPECT_EQ(code, -1);
        ASSERT_EQ(h.platform.boxes.size(), 11u);
        for (const std::string& box : h.platform.boxes) {
            EXPECT_NE(box.find("TavrinObj"), std::string::npos);
            EXPECT_NE(box.find("bad"), std::string::npos);
        }
    }
}

TEST(ObjectFiles, AMissingObjectReportsTheLoadFailure) {
    ScriptHarness h;
    int code = 0;
    try {
        h.vm().objects.load("nothing");
    } catch (const ExitCalled& e) {
        code = e.code;
    }
    EXPECT_EQ(code, -1);
    ASSERT_FALSE(h.platform.boxes.empty());
    EXPECT_NE(h.platform.boxes[0].find("nothing"), std::string::npos);
}

} // namespace
} // namespace tavrin
