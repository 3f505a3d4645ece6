// The engine's own settings: defaults (some from the environment), read rules, start-up and exit
// steps, the settings system calls and the single-instance title rule.
#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/settings.h"
#include "config/settings_calls.h"
#include "config/settings_lifecycle.h"
#include "config/settings_values.h"

namespace tavrin {
namespace {

using test::MemoryFiles;
using test::RecordingPlatform;

class SettingValues : public ::testing::Test {
  protected:
    // env_with reads `text` as a one-file environment named "e" from in-memory files. The
    // reference it returns stays valid because `envs` owns the object.
    Environment& env_with(const std::string& text) {
        // Each call makes a new environment; earlier ones stay alive until the test ends.
        envs.push_back(std::make_unique<Environment>(diag));
        Environment& env = *envs.back();
        // The lock folder is set before reading so that any instance lock file lands in the
        // scratch folder. The title tests look for it there, and PlainTitleTakesNoLock expects
        // that folder to stay empty.
        env.set_lock_folder(scratch.str());
        MemoryFiles f;
        f.files["e"] = text;
        env.read("e", f.opener());
        return env;
    }

    test::ScratchFolder scratch;
    // The store lives at scratch/G, and DefaultsOfAFirstRun and DeleteAtExitRemovesTheStore check
    // that exact path, so changing it here means changing them too.
    Settings settings{scratch.str() + "/G", "L", true};
    RecordingPlatform platform;
    // diag must be declared after platform because its initializer binds to platform, and members
    // are built in declaration order.
    Diag diag{platform};
    // envs is declared last so it is destroyed first, while the diag that each Environment was
    // built with is still alive.
    std::vector<std::unique_ptr<Environment>> envs;
};

// Each case ties a setting to the exact key string it is stored under and to the value read from
// an empty environment and an untouched store. A renamed key fails here instead of silently losing
// stored values.
TEST_F(SettingValues, DefaultsOfAFirstRun) {
    Environment& e = env_with("");
    struct Case {
        Setting s;
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {Setting::AbnormalTerminateFlg, "AbnormalTerminateFlg", 0},
        {Setting::WinPosX, "WinPosX", -9999},
        {Setting::WinPosY, "WinPosY", -9999},
        {Setting::Nanido, "NANIDO", 1},
        {Setting::GameSpeed, "GameSpeed", 1},
        {Setting::EffectSpeed, "EffectSpeed", 1000},
        {Setting::MusicVolume, "MusicVolume", 650},
        {Setting::SoundVolume, "SoundVolume", 650},
        {Setting::VoiceVolume, "VoiceVolume", 1000},
        {Setting::PlayMusic, "PlayMusic", 1},
        {Setting::TalkFemale, "TalkFemale", 1},
        {Setting::VoiceContinue, "VoiceContinue", 0},
        {Setting::VoiceMusicdownVol, "VoiceMusicdownVol", 500},
        {Setting::QuickloadFailsafe, "QuickloadFailsafe", 2},
        {Setting::QuicksaveFailsafe, "QuicksaveFailsafe", 0},
        {Setting::FontAnti, "FontAnti", 1},
        {Setting::FontShadow, "FontShadow", 1},
        {Setting::Fuchidori, "Fuchidori", 1},
        {Setting::FontBold, "FontBold", 0},
        {Setting::SaveScreenpos, "SaveScreenpos", 1},
        {Setting::FullScreenFit, "FullScreenFit", 0},
        {Setting::RegWidth3, "RegWidth3", 0},
        {Setting::RegHeight3, "RegHeight3", 0},
        {Setting::LogNoVoice, "LogNoVoice", 1},
        {Setting::AutoOpenErrorLine, "AutoOpenErrorLine", 1},
        {Setting::ReprotNoPic, "ReprotNoPic", 0},
        {Setting::MultipleExec, "MULTIPLE_EXEC", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(setting_name(c.s), c.name);
        EXPECT_EQ(read_setting(settings, e, c.s), c.expected);
    }
    // The voice setup levels at both ends, 0 and 29, fall back to 1000 when nothing is stored.
    EXPECT_EQ(read_voice_setup_level(settings, 0), 1000);
    EXPECT_EQ(read_voice_setup_level(settings, 29), 1000);
    EXPECT_EQ(read_editor(settings), "none");
    EXPECT_EQ(read_watch_list(settings), "");
    EXPECT_EQ(read_fast_mode_flag(settings, 1), 1);
    EXPECT_FALSE(std::filesystem::exists(scratch.str() + "/G")); // reading writes nothing
}

// Each environment line supplies a game default, for example EFFECTSPEED 500 becomes EffectSpeed
// 500 and ISPLAYSOUND 0 becomes PlaySound 0. With this environment RegWidth3 and RegHeight3
// default to -1, not the 0 seen with an empty one.
TEST_F(SettingValues, DefaultsFromTheEnvironment) {
    Environment& e = env_with("EFFECTSPEED 500\nMUSICVOL 300\nISPLAYSOUND 0\nQUICKLOAD_FAILSAFE 1\n"
                              "FITTOSCREEN 2\nUSEDIRECT3D 1\n");
    EXPECT_EQ(read_setting(settings, e, Setting::EffectSpeed), 500);
    EXPECT_EQ(read_setting(settings, e, Setting::MusicVolume), 300);
    EXPECT_EQ(read_setting(settings, e, Setting::PlaySound), 0);
    EXPECT_EQ(read_setting(settings, e, Setting::QuickloadFailsafe), 1);
    EXPECT_EQ(read_setting(settings, e, Setting::FullScreenFit), 1);
    EXPECT_EQ(read_setting(settings, e, Setting::RegWidth3), -1);
    EXPECT_EQ(read_setting(settings, e, Setting::RegHeight3), -1);
    // The FITTOSCREEN mapping is not the identity: 2 gives FullScreenFit 1 above, and 1 gives 0
    // here.
    EXPECT_EQ(read_setting(settings, env_with("FITTOSCREEN 1\n"), Setting::FullScreenFit), 0);
    // The stored choice beats the game's default.
    write_setting(settings, Setting::EffectSpeed, 250);
    EXPECT_EQ(read_setting(settings, e, Setting::EffectSpeed), 250);
}

// Values are stored as raw strings through settings.write, so the limits seen here are applied
// when reading. Nanido is held to 0..4 and GameSpeed to 0..3. RegWidth3 keeps -1 and 0, raises 100
// to 640 and lowers 5000 to 2560. RegHeight3 raises 100 to 480 and caps 9999 at 2560. WinPosX
// keeps -20.
TEST_F(SettingValues, ReadRulesClampStoredValues) {
    Environment& e = env_with("");
    struct Case {
        Setting s;
        const char* stored;
        int expected;
    };
    const Case cases[] = {
        {Setting::Nanido, "9", 4},          {Setting::Nanido, "-1", 0},
        {Setting::Nanido, "3", 3},          {Setting::GameSpeed, "-3", 0},
        {Setting::GameSpeed, "7", 3},       {Setting::RegWidth3, "100", 640},
        {Setting::RegWidth3, "5000", 2560}, {Setting::RegWidth3, "-1", -1},
        {Setting::RegWidth3, "0", 0},       {Setting::RegWidth3, "1000", 1000},
        {Setting::RegHeight3, "100", 480},  {Setting::RegHeight3, "9999", 2560},
        {Setting::WinPosX, "-20", -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(setting_name(c.s)) + "=" + c.stored);
        // This is an assert because a failed raw write would leave the read below testing only the
        // default.
        ASSERT_EQ(settings.write(setting_name(c.s), c.stored), 0);
        EXPECT_EQ(read_setting(settings, e, c.s), c.expected);
    }
}

// From these cases: 4:3 and 5:4 give class 0, 1440x1050, 1280x800 and 1920x1100 give 1, and 16:9
// or wider gives 2. A zero height answers 0.
TEST_F(SettingValues, ScreenDerivedSettings) {
    struct AspectCase {
        int w, h, expected;
    };
    for (AspectCase c : {AspectCase{640, 480, 0},
                         {1280, 1024, 0},
                         {1440, 1050, 1},
                         {1280, 800, 1},
                         {1920, 1100, 1},
                         {1920, 1080, 2},
                         {2560, 1080, 2},
                         {100, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(screen_aspect_class(c.w, c.h), c.expected);
    }

    Environment& narrow = env_with("CLIENT_WIDTH 1280\nCLIENT_HEIGHT 960\n"); // DEFAULTISWIDE 1
    // With nothing stored, the 1280x960 client answers 0 whatever the third argument is. The
    // 1280x720 client answers the third argument itself, 2 or 0. Once FullScWide5 holds 1, that 1
    // wins for argument 2.
    EXPECT_EQ(read_full_screen_wide(settings, narrow, 2), 0);
    Environment& wide = env_with("CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\n"); // DEFAULTISWIDE 0
    EXPECT_EQ(read_full_screen_wide(settings, wide, 2), 2);
    EXPECT_EQ(read_full_screen_wide(settings, wide, 0), 0);
    settings.write_int("FullScWide5", 1);
    EXPECT_EQ(read_full_screen_wide(settings, wide, 2), 1);
    EXPECT_EQ(read_full_screen_wide(settings, wide, 0), 0); // aspect class 0 never goes wide

    // RegSyukusyou is read against the client width and a third number. A client of 800 answers 0
    // even with 2 stored. With 0 stored and a 1280 client, the answer grows as the third number
    // shrinks: 1920 gives 0, 1200 gives 1, 1000 gives 2. A stored 9 is capped to 2.
    Environment& small = env_with("CLIENT_WIDTH 800\n");
    settings.write_int("RegSyukusyou", 2);
    EXPECT_EQ(read_screen_reduction(settings, small, 800), 0);
    Environment& big = env_with("CLIENT_WIDTH 1280\n");
    settings.write_int("RegSyukusyou", 0);
    EXPECT_EQ(read_screen_reduction(settings, big, 1920), 0);
    EXPECT_EQ(read_screen_reduction(settings, big, 1200), 1);
    EXPECT_EQ(read_screen_reduction(settings, big, 1000), 2);
    settings.write_int("RegSyukusyou", 9);
    EXPECT_EQ(read_screen_reduction(settings, big, 1920), 2);
}

TEST_F(SettingValues, StartupReadsAndResetsTheDisplayState) {
    Environment& e = env_with("");
    // Even on an empty store this call writes WinStat=0, so the key exists afterwards.
    StartupSettings first = read_startup_settings(settings, e);
    EXPECT_EQ(first.win_stat, 0);
    EXPECT_EQ(first.win_pos_x, -9999); // a first run: default position, windowed
    EXPECT_EQ(first.editor, "none");
    EXPECT_EQ(settings.read_int("WinStat", -1), 0);

    settings.write_int("WinStat", 1);
    settings.write_int("NANIDO", 8);
    settings.write("Editor", "vim +%d %s");
    StartupSettings second = read_startup_settings(settings, e);
    EXPECT_EQ(second.win_stat, 1);
    // The stored NANIDO 8 passes through the same 0..4 read rule as read_setting and comes back as
    // 4.
    EXPECT_EQ(second.nanido, 4);
    EXPECT_EQ(second.editor, "vim +%d %s");
    EXPECT_EQ(settings.read_int("WinStat", -1), 0); // a crash now starts windowed
}

TEST_F(SettingValues, CrashMarkerAndExit) {
    Environment& e = env_with("");
    EXPECT_FALSE(previous_run_crashed(settings));
    mark_run_started(settings);
    EXPECT_TRUE(previous_run_crashed(settings)); // what the next start sees if this run dies

    // The aggregate is positional. The values 1, 3, 60 and 200 come back as WinStat, NANIDO,
    // FullScFreq and WinPosY once the marker set above is cleared by the exit step.
    ExitWindowState state{1, 3, 2, 1, 60, 32, 100, 200};
    write_exit_settings(settings, e, state);
    EXPECT_FALSE(previous_run_crashed(settings));
    EXPECT_EQ(settings.read_int("WinStat", -1), 1);
    EXPECT_EQ(settings.read_int("NANIDO", -1), 3);
    EXPECT_EQ(settings.read_int("FullScFreq", -1), 60);
    EXPECT_EQ(settings.read_int("WinPosY", -1), 200);

    // With the marker already cleared (an earlier exit path ran), no window state is written.
    write_exit_settings(settings, e, ExitWindowState{0, 0, 0, 0, 0, 0, 5, 5});
    EXPECT_EQ(settings.read_int("WinPosY", -1), 200);

    mark_run_started(settings);
    // Declining the close keeps the crash marker set but puts WinStat back to 0. An error exit
    // clears the marker, so leaving through an error report is not taken as a crash.
    write_close_declined(settings);
    EXPECT_TRUE(previous_run_crashed(settings));
    EXPECT_EQ(settings.read_int("WinStat", -1), 0);
    write_error_exit(settings);
    EXPECT_FALSE(previous_run_crashed(settings));
}

TEST_F(SettingValues, DeleteAtExitRemovesTheStore) {
    // DELETEREGISTORYATEXIST 1 makes the exit step remove the whole store folder. The marker is
    // set first so the exit runs on the same path as CrashMarkerAndExit's first call.
    Environment& e = env_with("DELETEREGISTORYATEXIST 1\n");
    mark_run_started(settings);
    write_exit_settings(settings, e, ExitWindowState{});
    EXPECT_FALSE(std::filesystem::exists(scratch.str() + "/G"));
}

TEST_F(SettingValues, SystemCalls) {
    Environment& e = env_with("QUICKLOAD_FAILSAFE 1\n");
    // Without a default, a missing integer reads as 0 and a missing string reads as "". Integer
    // and string calls share one key space: Custom, stored as 34, reads back as the string "34".
    // The byte string is stored and returned unchanged.
    EXPECT_EQ(registry_get(settings, "Custom"), 0);
    EXPECT_EQ(registry_get(settings, "Custom", 12), 12);
    EXPECT_EQ(registry_set(settings, "Custom", 34), 0);
    EXPECT_EQ(registry_get(settings, "Custom", 12), 34);
    EXPECT_EQ(registry_get_string(settings, "Name"), "");
    EXPECT_EQ(registry_get_string(settings, "Name", "dflt"), "dflt");
    EXPECT_EQ(registry_set_string(settings, "Name", "\x83\x5C\x83\x74\x83\x67"), 0);
    EXPECT_EQ(registry_get_string(settings, "Name", "dflt"), "\x83\x5C\x83\x74\x83\x67");
    EXPECT_EQ(registry_get_string(settings, "Custom"), "34");
    EXPECT_TRUE(refreshes_display("FullScreenFit"));
    // refreshes_display matches key names case-sensitively.
    EXPECT_FALSE(refreshes_display("fullscreenfit"));

    // Until a value is stored, the failsafe comes from the environment (1). After
    // set_quickload_failsafe stores 0, the stored 0 wins.
    EXPECT_EQ(get_quickload_failsafe(settings, e), 1);
    EXPECT_EQ(set_quickload_failsafe(settings, 0), 0);
    EXPECT_EQ(get_quickload_failsafe(settings, e), 0);
    EXPECT_EQ(get_font_anti(settings, e), 1);
    EXPECT_EQ(get_fuchidori(settings, e), 1);
    EXPECT_EQ(get_font_bold(settings, e), 0);
    settings.write_int("FontBold", 1);
    EXPECT_EQ(get_font_bold(settings, e), 1);

    // A failed write is ignored: the call still answers 0.
    Settings nowhere;
    // A default-constructed Settings has no store folder to write into.
    EXPECT_EQ(registry_set(nowhere, "A", 1), 0);
}

TEST_F(SettingValues, VoiceLevels) {
    // Each index in range answers 0 and is stored as "VoiceSetupLvl" plus the index. Index -1 is
    // refused with -1, and reading the out-of-range index 30 gives the default 1000.
    for (int i = 0; i < kVoiceSetupLevels; ++i)
        ASSERT_EQ(write_voice_setup_level(settings, i, i * 10), 0);
    EXPECT_EQ(settings.read_int("VoiceSetupLvl29", -1), 290);
    EXPECT_EQ(read_voice_setup_level(settings, 7), 70);
    EXPECT_EQ(read_voice_setup_level(settings, 30), 1000);
    EXPECT_EQ(write_voice_setup_level(settings, -1, 5), -1);
}

// The title rule: the second holder of the lock sees another instance.
TEST_F(SettingValues, SharedTitleTakesTheInstanceLock) {
    // The "(*)" prefix on TITLEBAR asks for the single-instance rule. The lock holder gets the
    // title without the prefix and writes MULTIPLE_EXEC 0, and the lock file is named from that
    // stripped title.
    const std::string text = "TITLEBAR (*)My Game\n";
    Environment& first = env_with(text);
    EXPECT_EQ(first.title(settings), "My Game");
    EXPECT_TRUE(first.holds_instance_lock());
    EXPECT_EQ(settings.read_int("MULTIPLE_EXEC", -1), 0);
    EXPECT_TRUE(std::filesystem::exists(scratch.str() + "/" + Environment::lock_file_name("My Game")));

    Environment& second = env_with(text);
    // The second Environment shares the lock folder, gets the raw text back as its title and
    // writes MULTIPLE_EXEC 1.
    EXPECT_EQ(second.title(settings), "(*)My Game");
    EXPECT_FALSE(second.holds_instance_lock());
    EXPECT_EQ(settings.read_int("MULTIPLE_EXEC", -1), 1);
    EXPECT_EQ(second.title(settings), "(*)My Game"); // computed once

    // When the first instance ends, the lock is free again.
    envs.front().reset();
    Environment& third = env_with(text);
    EXPECT_EQ(third.title(settings), "My Game");
    EXPECT_EQ(settings.read_int("MULTIPLE_EXEC", -1), 0);
}

TEST_F(SettingValues, PlainTitleTakesNoLock) {
    // With no "(*)" prefix, no lock is taken and MULTIPLE_EXEC is never written, so the -1 default
    // comes back. Nothing at all is created under the scratch folder, not even the store.
    Environment& e = env_with("TITLEBAR Plain\n");
    EXPECT_EQ(e.title(settings), "Plain");
    EXPECT_FALSE(e.holds_instance_lock());
    EXPECT_EQ(settings.read_int("MULTIPLE_EXEC", -1), -1);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(InstanceLockName, TitlesCannotLeaveTheLockFolder) {
    // Every title here, whether path-like, empty, double-byte or "..", must become a single name
    // with no '/' and the fixed "tavrin-" prefix and ".lock" suffix. Distinct titles must also
    // give distinct names.
    for (std::string_view title : {"../../etc/passwd", "a/b", "", "\x83\x5C", ".."}) {
        SCOPED_TRACE(std::string(title));
        std::string name = Environment::lock_file_name(title);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_TRUE(name.starts_with("tavrin-") && name.ends_with(".lock"));
    }
    EXPECT_NE(Environment::lock_file_name("A"), Environment::lock_file_name("B"));
}

} // namespace
} // namespace tavrin
