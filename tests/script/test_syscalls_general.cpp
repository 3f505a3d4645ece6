// The general system calls on numbers and strings, run from hand-assembled scripts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "script/syscall_registry.h"
#include "script/syscalls.h"
#include "syscall_test_util.h"

namespace tavrin {
namespace {

using namespace test;

struct IntCase {
    const char* name;
    std::vector<Arg> args;
    int32_t expected;
};

TEST(GeneralSyscalls, IntResults) {
    const std::string a = sj("あ"), kana = sj("あいうえお");
    const IntCase cases[] = {
        {"max", {3, 9, -2}, 9},
        {"max", {5}, 5},
        {"max", {2.9f, 2}, 2}, // a float is truncated
        {"min", {3, 9, -2}, -2},
        {"min", {INT_MIN, INT_MAX}, INT_MIN},
        {"atoi", {"  -12x"}, -12},
        {"atoi", {"+7"}, 7},
        {"atoi", {"abc"}, 0},
        {"atoi", {""}, 0},
        {"atoi", {"99999999999"}, INT_MAX}, // clamped, never undefined
        {"atoi", {"-99999999999"}, INT_MIN},
        {"strlen", {"abc"}, 3},
        {"strlen", {""}, 0},
        {"strlen", {kana}, 5},
        {"strlen", {"a" + a + "b"}, 3},
        {"strlen", {std::string("a\x82")}, 2}, // a lead byte at the very end counts alone
        // strcmp gives the second argument against the first.
        {"strcmp", {"abc", "abd"}, 1},
        {"strcmp", {"abd", "abc"}, -1},
        {"strcmp", {"abc", "abc"}, 0},
        {"strcmp", {"abc", "ab"}, -1},
        {"strcmp", {"a", "A"}, -1},
        {"strcmp", {"a", a}, 1}, // bytes compare unsigned: 0x82 is above 'a'
        {"stricmp", {"ABC", "abc"}, 0},
        {"stricmp", {"abc", "ABD"}, 1},
        {"stricmp", {"abd", "ABC"}, -1},
        {"stricmp", {sj("Ａｂ"), sj("ａＢ")}, 0},
        {"stricmp", {std::string(2047, 'a') + "x", std::string(2047, 'A') + "y"}, 0}, // 2,047 bytes each
        {"strstr", {"Hello World", "world"}, 6},
        {"strstr", {"Hello World", "xyz"}, -1},
        {"strstr", {"abc", ""}, 0},
        {"strstr", {"ab", "abc"}, -1},
        {"strstr", {kana, sj("うえ")}, 2},
        {"strstr", {sj("xａｂｃ"), sj("Ｂ")}, 2},
        {"strstr", {sj("ソ"), "\\"}, -1},        // 0x835C: the trail byte is no backslash
        {"strstr", {sj("ソ\\"), "\\"}, 1},
        {"strstr", {sj("ヂa"), "A"}, 1},          // 0x8361: the trail byte is no "a"
        {"strstr", {std::string("\x82\xA0\x82\xA2"), std::string("\xA0\x82")}, -1}, // across characters
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(&c - cases));
        ScriptHarness h;
        ASSERT_TRUE(run_call(h, c.name, c.args));
        EXPECT_EQ(h.global_int("@r"), c.expected);
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

struct TextCase {
    const char* name;
    std::vector<Arg> args;
    std::string expected;
};

TEST(GeneralSyscalls, StringResults) {
    const std::string kana = sj("あいうえお");
    const TextCase cases[] = {
        {"itoa$", {-42}, "-42"},
        {"itoa$", {INT_MIN}, "-2147483648"},
        {"strmid$", {kana, 1, 2}, sj("いう")},
        {"strmid$", {"abc", 1, 100}, "bc"},
        {"strmid$", {"abc", 3, 1}, ""},
        {"strmid$", {"abc", 99, 1}, ""},
        {"strmid$", {"abc", -1, 2}, "ab"}, // a negative start counts from the first character
        {"strmid$", {"abc", 0, 0}, ""},
        {"strmid$", {"abc", 0, -5}, ""},
        {"strmid$", {sj("aあb"), 1, 1}, sj("あ")},
        {"strleft$", {kana, 2}, sj("あい")},
        {"strleft$", {"ab", 5}, "ab"},
        {"strleft$", {"ab", 0}, ""},
        {"strleft$", {"ab", -1}, ""},
        {"strright$", {sj("aあいう"), 2}, sj("いう")},
        {"strright$", {sj("aあいう"), 3}, sj("あいう")},
        {"strright$", {"ab", 5}, "ab"},
        {"strright$", {"ab", 0}, ""},
        {"strlwr$", {sj("ABCａＢｃ")}, sj("abcａｂｃ")},
        {"strlwr$", {sj("アA")}, std::string("\x83\x41" "a")}, // 0x8341: the trail byte stays
        {"strupr$", {sj("abcａＢｃ")}, sj("ABCＡＢＣ")},
        {"strupr$", {sj("ヂa")}, std::string("\x83\x61" "A")},  // 0x8361: the trail byte stays
        {"chr$", {0x41, 0x4241}, "AAB"},
        {"chr$", {0xA082}, sj("あ")},            // lead byte + 256 x trail byte
        {"chr$", {0x00410042}, "B"},             // up to the first zero byte
        {"chr$", {0x41004200}, ""},
        {"chr$", {0x44434241}, "ABCD"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(&c - cases));
        ScriptHarness h;
        ASSERT_TRUE(run_call(h, c.name, c.args, kTypeString));
        EXPECT_EQ(h.global_text("@r"), c.expected);
        // The variable holds the only reference to the only string left.
        const Value* r = h.global("@r");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(h.vm().heap.string(r->payload).refs, 1);
        EXPECT_EQ(h.vm().heap.live_strings(), 1u);
        EXPECT_TRUE(h.platform.boxes.empty());
    }
}

TEST(GeneralSyscalls, DiscardedStringResultsAreReleased) {
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    for (int i = 0; i < 50; ++i) emit_call(b, "strleft$", {"abcdef", i % 7}, /*discard=*/true);
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.vm().heap.live_strings(), 0u);
}

TEST(GeneralSyscalls, AnglesAreDegreesComputedInDouble) {
    struct Case {
        const char* name;
        Arg angle;
        double (*fn)(double);
        double degrees;
    };
    const Case cases[] = {
        {"sin%", 30.0f, std::sin, 30.0},  {"sin%", 90, std::sin, 90.0},     {"cos%", 60.0f, std::cos, 60.0},
        {"cos%", -180.0f, std::cos, -180.0}, {"tan%", 45.0f, std::tan, 45.0}, {"tan%", 89.5f, std::tan, 89.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.degrees));
        ScriptHarness h;
        ASSERT_TRUE(run_call(h, c.name, {c.angle}, kTypeFloat));
        EXPECT_EQ(h.global_float("@r"), static_cast<float>(c.fn(c.degrees * 3.1415926535 / 180)));
    }
    ScriptHarness h;
    ASSERT_TRUE(run_call(h, "sin%", {30.0f}, kTypeFloat));
    EXPECT_NEAR(h.global_float("@r"), 0.5f, 1e-6f);
}

// The generator's draws after seeding, as the engine makes them.
std::vector<int32_t> draws(uint32_t seed, int n) {
    ScriptHarness h;
    h.vm().seed_random(seed);
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(h.vm().random());
    return out;
}

TEST(GeneralSyscalls, RandDrawsAgainOn32767AndStaysBelowOne) {
    // A seed whose first draw is 32767: rand! must skip it and use the next one.
    ScriptHarness search;
    uint32_t seed = 0;
    for (uint32_t s = 1; s < 5'000'000; ++s) {
        search.vm().seed_random(s);
        if (search.vm().random() == 32767) {
            seed = s;
            break;
        }
    }
    ASSERT_NE(seed, 0u);
    std::vector<int32_t> expected = draws(seed, 2);
    ASSERT_EQ(expected[0], 32767);

    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, "rand!", {});
    store_global(b, "@r", kTypeFloat);
    b.op(Op::Return);
    h.add_object("t", b);
    h.vm().game_reset();
    h.vm().seed_random(seed);
    // run() resets the game but keeps the generator's state.
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_float("@r"), static_cast<float>(expected[1] / 32767.0));
    EXPECT_LT(h.global_float("@r"), 1.0f);
}

TEST(GeneralSyscalls, EveryRowIsDescribed) {
    for (std::span<const SysCall> table : all_syscall_tables())
        for (const SysCall& call : table) {
            SCOPED_TRACE(std::string(call.name));
            EXPECT_FALSE(call.result.empty());
            EXPECT_FALSE(call.summary.empty());
            EXPECT_NE(call.handler, nullptr);
        }
    // The registry reaches every call of these families by hash.
    ScriptHarness h;
    for (auto table : {general_syscalls(), variable_syscalls(), file_syscalls()})
        for (const SysCall& call : table) EXPECT_EQ(h.vm().find_syscall(syscall_hash(call.name)), &call) << call.name;
}

} // namespace
} // namespace tavrin

namespace tavrin {
namespace {

using namespace test;

// Two faults found outside these calls, now mended.

// A float argument outside the int range saturates, as scripts convert floats.
TEST(SysCallContext, ArgIntSaturatesFloatsOutsideTheIntRange) {
    ScriptHarness h;
    h.vm().game_reset();
    ScriptThread& t = *h.vm().find_thread(0);
    h.vm().push_float(t, 1e20f);
    h.vm().push_float(t, -1e20f);
    SysCallContext c(*h.engine, h.vm(), t, 2, false);
    EXPECT_EQ(c.arg_int(0), INT32_MIN);
    EXPECT_EQ(c.arg_int(1), INT32_MAX);
}

// A new string made from the text of a short string in the same heap: growing the table moves
// that text (it lives inside the std::string object), so it must be copied first.
TEST(ScriptHeap, NewStringFromTheHeapsOwnText) {
    ScriptHeap heap;
    uint32_t first = heap.new_string("short");
    heap.retain_string(first);
    for (int i = 0; i < 100; ++i) {
        uint32_t copy = heap.new_string(heap.text(first));
        heap.retain_string(copy);
        ASSERT_EQ(heap.text(copy), "short");
    }
}

} // namespace
} // namespace tavrin
