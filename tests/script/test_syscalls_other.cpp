// The system calls of the other subsystems run from scripts: debugout and message boxes, mounts,
// the client size and the player settings.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "diag/diag_syscalls.h"
#include "platform/process.h"
#include "syscall_test_util.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using namespace test;

// --- Diagnostics ---------------------------------------------------------------------------------

TEST(DiagSyscalls, DebugoutWritesValuesAndTheCallStackToTheLog) {
    // main is built by hand so that debugout gets four arguments in a known order: the array from
    // dim_create%#, then "words", 2.5 and -3. The log line expected below lists them last-pushed
    // first, and the array shows as the tag [FIXED_ARRAY] rather than its contents.
    ScriptHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // No variable ever holds this array, so the live_arrays() check at the end shows that the
    // debugout call leaves no array alive once main has returned.
    emit_call(b, "dim_create%#", {2});
    b.push_string("words");
    b.push_float(2.5f);
    b.push_int(-3);
    sys(b, "debugout", 4, true);
    b.op(Op::Return);
    h.add_object("t", b);
    // A run whose main returns normally is expected to end with kYieldMainFreed; the checks that
    // follow read the log only after such a run.
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    std::string log = h.dir.read("debugout.log");
    EXPECT_NE(log.find("-3 2.500000 words [FIXED_ARRAY] "), std::string::npos) << log;
    // After the values comes a call-stack section: the object's file name with a number in
    // parentheses, then a dashed separator line. The exact text pins that layout, line breaks
    // included.
    EXPECT_NE(log.find("\nt.tvs(0)\n-------------------\n"), std::string::npos) << log;
    // Plain debugout writes only to the log and shows no box, unlike debugout_box in the next
    // test.
    EXPECT_TRUE(h.platform.boxes.empty());
    EXPECT_EQ(h.vm().heap.live_arrays(), 0u);
}

TEST(DiagSyscalls, DebugoutBoxShowsTheTextAndLeavesItOnTheClipboard) {
    ScriptHarness h;
    // run_call leaves the call's result in the global @r, which the checks that follow read.
    ASSERT_TRUE(run_call(h, "debugout_box", {7, "seven"}));
    EXPECT_EQ(h.global_int("@r"), 0);
    ASSERT_EQ(h.platform.boxes.size(), 1u);
    // rfind(..., 0) == 0 checks only that the box text begins with the values, each followed by a
    // space; whatever comes after them is not pinned.
    EXPECT_EQ(h.platform.boxes[0].rfind("7 seven ", 0), 0u) << h.platform.boxes[0];
    // The clipboard gets the whole box text, not just the values, and the diag clipboard mark
    // records that this happened.
    EXPECT_EQ(h.platform.clipboard_text(), h.platform.boxes[0]);
    EXPECT_TRUE(h.engine->diag.clipboard_mark());
    // The box variant still writes the same values to debugout.log.
    EXPECT_NE(h.dir.read("debugout.log").find("7 seven "), std::string::npos);
}

TEST(DiagSyscalls, DebugoutOpenWithoutADesktopOnlyLogs) {
    ScriptHarness h;
    // The harness has no desktop to open the log with, so the call still returns 0, shows no box
    // and writes a log line that names the call and the log file.
    ASSERT_TRUE(run_call(h, "debugout_open", {}));
    EXPECT_EQ(h.global_int("@r"), 0);
    EXPECT_TRUE(h.platform.boxes.empty());
    std::string log = h.dir.read("debugout.log");
    EXPECT_NE(log.find("debugout_open : "), std::string::npos) << log;
    EXPECT_NE(log.find("debugout.log"), std::string::npos) << log;
}

TEST(DiagSyscalls, MessageBoxReturnsTheWindowsButtonCode) {
    // type is the script's box type, answer_retry picks the headless platform's answer, and
    // expected is the Windows button code (1 OK, 2 Cancel, 3 Abort, 4 Retry, 6 Yes, 7 No, 10 Try
    // again). For example, type 2 answers Retry (4) when going on and Abort (3) when holding back.
    struct Case {
        int32_t type;
        bool answer_retry; // how the headless platform answers
        int32_t expected;
    };
    const Case cases[] = {
        {0, true, 1},     {0, false, 1},           // OK
        {1, true, 1},     {1, false, 2},           // OK / Cancel
        {2, true, 4},     {2, false, 3},           // Abort / Retry / Ignore: Retry or Abort
        {3, true, 6},     {3, false, 2},           // Yes / No / Cancel
        {4, true, 6},     {4, false, 7},           // Yes / No
        {5, true, 4},     {5, false, 2},           // Retry / Cancel
        {6, true, 10},    {6, false, 2},           // Cancel / Try again / Continue
        {0x34, true, 6},  {0x34, false, 7},        // the icon bits do not change the set
        {15, false, 1},                            // an unknown set shows OK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.answer_retry ? " go on" : " hold back"));
        // The constructor flag sets how the headless platform answers every box in this harness:
        // the going-on button, or the holding-back one.
        ScriptHarness h(c.answer_retry);
        ASSERT_TRUE(run_call(h, "message_box", {c.type, "hello", 5}));
        EXPECT_EQ(h.global_int("@r"), c.expected);
        ASSERT_EQ(h.platform.boxes.size(), 1u);
        // The box shows only the arguments after the type, each followed by a space, so the type
        // itself never appears in the text.
        EXPECT_EQ(h.platform.boxes[0], "hello 5 ");
    }
}

// script_box_style reads the low hex digit as the button set and the high digit as the icon.
// Traced: 0x34 gives 4, Yes/No, and 3, Warning; 0x12 gives 2, which maps to RetryCancel, and 1,
// Error. High digits 0, 2 and 4 all give Information.
TEST(DiagSyscalls, BoxStylesMapButtonsAndIcons) {
    struct Case {
        int32_t type;
        BoxButtons buttons;
        BoxIcon icon;
    };
    const Case cases[] = {
        {0x00, BoxButtons::Ok, BoxIcon::Information},       {0x11, BoxButtons::OkCancel, BoxIcon::Error},
        {0x23, BoxButtons::YesNoCancel, BoxIcon::Information}, {0x34, BoxButtons::YesNo, BoxIcon::Warning},
        {0x45, BoxButtons::RetryCancel, BoxIcon::Information}, {0x12, BoxButtons::RetryCancel, BoxIcon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptBoxStyle style = script_box_style(c.type);
        EXPECT_EQ(style.buttons, c.buttons);
        EXPECT_EQ(style.icon, c.icon);
    }
    // A platform that shows Yes/No/Cancel itself answers No, which stays apart from Cancel.
    ScriptBoxStyle ync = script_box_style(3);
    EXPECT_EQ(script_box_result(ync, BoxAnswer::No), 7);
    EXPECT_EQ(script_box_result(ync, BoxAnswer::Cancel), 2);
    // An OK answer to an OK/Cancel box maps to 1, the same code OK gives in the one-button set.
    EXPECT_EQ(script_box_result(script_box_style(1), BoxAnswer::Ok), 1);
}

// debugout_open starts the desktop's opener without waiting for it.
TEST(DiagSyscalls, StartDetachedReportsWhetherTheProgramStarted) {
    // Only whether the program could be started is checked: the program "true" starts, and a path
    // that does not exist gives false.
    EXPECT_TRUE(start_detached("true", {}));
    EXPECT_FALSE(start_detached("/nonexistent/tavrin-no-such-program", {}));
}

// --- Mounts ----------------------------------------------------------------------------------------

TEST(ResourceSyscalls, MountAndUnmountChangeWhatFileOpenFinds) {
    ScriptHarness h;
    // The file exists only under extra/, so file_open("e.csv") can find it only while that folder
    // is mounted.
    h.dir.write("extra/e.csv", "1\n");
    CodeBuilder b;
    b.function(fn("main"));
    emit_call(b, "file_open", {"e.csv"});
    store_global(b, "@before");
    emit_call(b, "resource_mount", {"extra"});
    store_global(b, "@mount");
    emit_call(b, "file_open", {"e.csv"});
    store_global(b, "@mounted");
    emit_call(b, "resource_unmount", {"extra"});
    store_global(b, "@unmount");
    emit_call(b, "file_open", {"e.csv"});
    store_global(b, "@after");
    // resource_mount returns 0 both for the existing folder and for this missing one, so whether a
    // mount took effect is judged only by what file_open finds.
    emit_call(b, "resource_mount", {"no_such_folder"});
    store_global(b, "@missing");
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@before"), 0);
    EXPECT_EQ(h.global_int("@mount"), 0);
    // file_open gives 0 when nothing is found and a positive value when the file opens, which is
    // why only @mounted is expected above 0.
    EXPECT_GT(h.global_int("@mounted"), 0);
    EXPECT_EQ(h.global_int("@unmount"), 0);
    EXPECT_EQ(h.global_int("@after"), 0);
    EXPECT_EQ(h.global_int("@missing"), 0);
    EXPECT_TRUE(h.platform.boxes.empty());
}

// --- Environment and settings -------------------------------------------------------------------

TEST(ConfigSyscalls, ClientSizeComesFromTheEnvironment) {
    // With no environment file read, the client size falls back to 640 by 480.
    ScriptHarness plain;
    ASSERT_TRUE(run_call(plain, "client_width", {}));
    EXPECT_EQ(plain.global_int("@r"), 640);
    ASSERT_TRUE(run_call(plain, "client_height", {}));
    EXPECT_EQ(plain.global_int("@r"), 480);

    ScriptHarness h;
    // The reader callback ignores the requested name and returns the file's text, one "KEY value"
    // line per setting; the sizes it sets then replace the defaults checked above.
    h.engine->environment.read("tavrin.env", [](std::string_view) -> std::optional<std::string> {
        return std::string("CLIENT_WIDTH 1024\nCLIENT_HEIGHT 576\n");
    });
    ASSERT_TRUE(run_call(h, "client_width", {}));
    EXPECT_EQ(h.global_int("@r"), 1024);
    ASSERT_TRUE(run_call(h, "client_height", {}));
    EXPECT_EQ(h.global_int("@r"), 576);
}

// A harness whose settings store lives in its folder.
struct SettingsHarness : ScriptHarness {
    // The settings store is placed under the harness's own folder with the name "TEST", so the
    // tests below read and write it through engine->settings as well as from scripts.
    SettingsHarness() { engine->settings = Settings(dir.slash() + "settings", "TEST"); }
};

TEST(ConfigSyscalls, RegistryValuesRoundTrip) {
    SettingsHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // Both setters return 0 on success, checked as @set and @set_string.
    emit_call(b, "registry_set", {"Number", 42});
    store_global(b, "@set");
    emit_call(b, "registry_set_string", {"Name", sj("名前")});
    store_global(b, "@set_string");
    emit_call(b, "registry_get", {"Number"});
    store_global(b, "@number");
    // The second argument is the value returned when the name has no entry: 7 here, and 0 for the
    // call without one that follows.
    emit_call(b, "registry_get", {"Missing", 7});
    store_global(b, "@with_default");
    emit_call(b, "registry_get", {"Missing"});
    store_global(b, "@without_default");
    emit_call(b, "registry_get$", {"Name"});
    store_global(b, "@name", kTypeString);
    // The string getter works the same way: "fallback" when given, and the empty string when there
    // is neither an entry nor a default.
    emit_call(b, "registry_get$", {"Missing", "fallback"});
    store_global(b, "@text_default", kTypeString);
    emit_call(b, "registry_get$", {"Missing"});
    store_global(b, "@text_empty", kTypeString);
    emit_call(b, "registry_get", {"Name"}); // a text read as a number: atoi
    store_global(b, "@name_number");
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@set"), 0);
    EXPECT_EQ(h.global_int("@set_string"), 0);
    EXPECT_EQ(h.global_int("@number"), 42);
    EXPECT_EQ(h.global_int("@with_default"), 7);
    EXPECT_EQ(h.global_int("@without_default"), 0);
    EXPECT_EQ(h.global_text("@name"), sj("名前"));
    EXPECT_EQ(h.global_text("@text_default"), "fallback");
    EXPECT_EQ(h.global_text("@text_empty"), "");
    // The stored text has no leading digits, so reading it as a number gives 0.
    EXPECT_EQ(h.global_int("@name_number"), 0);
    // The store on disk has them too.
    EXPECT_EQ(h.engine->settings.read_int("Number", -1), 42);
}

TEST(ConfigSyscalls, OptionReads) {
    struct Case {
        const char* get;
        // For the cases with a null value_name, nothing is written first, so they show the
        // built-in defaults: anti-aliasing and fuchidori 1, bold 0, quickload failsafe 2.
        const char* value_name; // written first with registry_set when not null
        int32_t stored;
        int32_t expected;
    };
    const Case cases[] = {
        {"get_font_anti", nullptr, 0, 1},      {"get_fuchidori", nullptr, 0, 1},
        {"get_font_bold", nullptr, 0, 0},      {"get_font_bold", "FontBold", 1, 1},
        {"get_font_anti", "FontAnti", 0, 0},   {"get_quickload_failsafe", nullptr, 0, 2}, // QUICKLOAD_FAILSAFE default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.get);
        SettingsHarness h;
        // Writing through the store directly, not from a script, shows that the getters read the
        // store: FontBold 1 and FontAnti 0 replace the defaults.
        if (c.value_name) h.engine->settings.write_int(c.value_name, c.stored);
        ASSERT_TRUE(run_call(h, c.get, {}));
        EXPECT_EQ(h.global_int("@r"), c.expected);
    }
    SettingsHarness h;
    CodeBuilder b;
    b.function(fn("main"));
    // The setter and the getter run in one script; afterwards the store holds the value under
    // "QuickloadFailsafe".
    emit_call(b, "set_quickload_failsafe", {1}, true);
    emit_call(b, "get_quickload_failsafe", {});
    store_global(b, "@r");
    b.op(Op::Return);
    h.add_object("t", b);
    ASSERT_EQ(h.run("t", fn("main")), kYieldMainFreed);
    EXPECT_EQ(h.global_int("@r"), 1);
    EXPECT_EQ(h.engine->settings.read_int("QuickloadFailsafe", -1), 1);
}

TEST(ConfigSyscalls, SpeedsAndVolumesSetTheRunTimeValueAndTheStore) {
    struct Case {
        const char* call;
        int32_t value;
        // The member pointer lets one table check a different RuntimeSettings field for each
        // setter, applied below with .*.
        int RuntimeSettings::*field;
        const char* stored_as;
        int32_t expected;
    };
    // The speeds are kept as given. The two volume cases show clamping: -5 becomes 0 and 1500
    // becomes 1000.
    const Case cases[] = {
        {"set_effect_speed", 500, &RuntimeSettings::effect_speed, "EffectSpeed", 500},
        {"set_moji_speed", 250, &RuntimeSettings::moji_speed, "MojiSpeed", 250},
        {"set_auto_speed", 2000, &RuntimeSettings::auto_speed, "AutoSpeed", 2000},
        {"set_sound_volume", 300, &RuntimeSettings::sound_volume, "SoundVolume", 300},
        {"set_voice_volume", -5, &RuntimeSettings::voice_volume, "VoiceVolume", 0},
        {"set_music_volume", 1500, &RuntimeSettings::music_volume, "MusicVolume", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        SettingsHarness h;
        ASSERT_TRUE(run_call(h, c.call, {c.value}));
        EXPECT_EQ(h.global_int("@r"), 0);
        EXPECT_EQ(h.engine->runtime_settings.*c.field, c.expected);
        // The store receives the clamped value, not the requested one, so a later load gives the
        // same result as the running engine.
        EXPECT_EQ(h.engine->settings.read_int(c.stored_as, -1), c.expected);
    }
}

TEST(ConfigSyscalls, RunTimeSettingsLoadFromTheStoreOrTheEnvironment) {
    SettingsHarness h;
    h.engine->settings.write_int("MusicVolume", 2000);
    h.engine->settings.write_int("MojiSpeed", 750);
    // load takes each value from the store when it has one, and from the environment or a default
    // otherwise. MusicVolume 2000 is clamped on load too, so clamping does not depend on going
    // through the setters.
    h.engine->runtime_settings.load(h.engine->settings, h.engine->environment);
    EXPECT_EQ(h.engine->runtime_settings.music_volume, 1000); // clamped
    EXPECT_EQ(h.engine->runtime_settings.moji_speed, 750);
    EXPECT_EQ(h.engine->runtime_settings.sound_volume, 650);  // SOUNDVOL's default
    EXPECT_EQ(h.engine->runtime_settings.effect_speed, 1000); // EFFECTSPEED's default
}

} // namespace
} // namespace tavrin
