// The keys of the environment file: defaults, caching, limits and the derived rules.
#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/environment.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using test::MemoryFiles;
using test::RecordingPlatform;

// Each test builds Environments from text. The fixture keeps the one built last, and platform and
// diag are declared before it.
class EnvKeys : public ::testing::Test {
  protected:
    // Every call replaces env with a fresh Environment that has read text as the file "e". A
    // reference returned earlier is no longer valid after the next call.
    Environment& with(const std::string& text) {
        env = std::make_unique<Environment>(diag);
        MemoryFiles f;
        f.files["e"] = text;
        env->read("e", f.opener());
        return *env;
    }

    RecordingPlatform platform;
    // Built from platform, which is declared first and so constructed first.
    Diag diag{platform};
    std::unique_ptr<Environment> env;
};

// An empty file leaves every key at its default. The loop also checks that kEnvIntKeys, indexed by
// the enum value, carries each key's file name.
TEST_F(EnvKeys, NumberDefaults) {
    struct Case {
        EnvInt key;
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {EnvInt::ClientWidth, "CLIENT_WIDTH", 640},
        {EnvInt::ClientHeight, "CLIENT_HEIGHT", 480},
        {EnvInt::EffectSpeed, "EFFECTSPEED", 1000},
        {EnvInt::MusicVol, "MUSICVOL", 650},
        {EnvInt::VoiceVol, "VOICEVOL", 1000},
        {EnvInt::SoundVol, "SOUNDVOL", 650},
        {EnvInt::IsTalkMale, "ISTALKMALE", 1},
        {EnvInt::QuickloadFailsafe, "QUICKLOAD_FAILSAFE", 2},
        {EnvInt::QuicksaveFailsafe, "QUICKSAVE_FAILSAFE", 0},
        {EnvInt::DetectWideMonitor, "DETECTWIDEMONITOR", 1},
        {EnvInt::SpaceIndent, "SPACEINDENT", 1},
        {EnvInt::NamePopup, "NAMEPOPUP", 1},
        {EnvInt::HamideOut, "HAMIDEOUT", 1},
        {EnvInt::JoyUse, "JOYUSE", 0},
        {EnvInt::DeleteRegistryAtExit, "DELETEREGISTORYATEXIST", 0},
    };
    Environment& e = with("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Indexing the table by the enum value requires the table entries to be in enum order.
        EXPECT_STREQ(kEnvIntKeys[static_cast<size_t>(c.key)].name, c.name);
        EXPECT_EQ(e.value(c.key), c.expected);
    }
    EXPECT_EQ(e.max_fps(), 80);                   // 1000 counts as 80
    EXPECT_EQ(e.movie_method(), 2);               // absent
    EXPECT_EQ(e.value(EnvInt::DefaultIsWide), 1); // 640x480
}

// An empty file gives these text defaults and no help file. The second part reads 400-character
// values to show how long each key may be.
TEST_F(EnvKeys, TextDefaultsAndLimits) {
    Environment& e = with("");
    EXPECT_EQ(e.text(EnvText::TitleBar), msg::kDefaultTitle);
    EXPECT_EQ(e.text(EnvText::AppName), msg::kDefaultTitle);
    EXPECT_EQ(e.text(EnvText::Startup), "start");
    EXPECT_EQ(e.text(EnvText::CacheFolder), "pic_cache");
    EXPECT_EQ(e.text(EnvText::RegGlobal), "TAVRIN_SYSTEM");
    EXPECT_EQ(e.text(EnvText::RegLocal), "TAVRIN_RUNTIME");
    EXPECT_EQ(e.text(EnvText::CaptureName), "Capture_");
    EXPECT_EQ(e.text(EnvText::InstFol), "TavrinGames");
    EXPECT_EQ(e.text(EnvText::AltGender), "-");
    EXPECT_EQ(e.text(EnvText::Url), "");
    EXPECT_FALSE(e.has_help_file());

    std::string long_text(400, 'k');
    Environment& l =
        with("APPNAME " + long_text + "\nCAPTURE_NAME " + long_text + "\nGYOUTOUKINSOKU " + long_text +
             "\nSTARTUP " + long_text + "\nVERSION " + std::string(126, 'v') + "\x82\xA0\n");
    // The same 400-character input is cut to a different length for each key: 127 for AppName, 259
    // for CaptureName and 255 for GyoutouKinsoku. Startup is kept whole.
    EXPECT_EQ(l.text(EnvText::AppName).size(), 127u);
    EXPECT_EQ(l.text(EnvText::CaptureName).size(), 259u);
    EXPECT_EQ(l.text(EnvText::GyoutouKinsoku).size(), 255u);
    EXPECT_EQ(l.text(EnvText::Startup).size(), 400u);
    // The VERSION value is 126 ASCII bytes followed by the two-byte Shift-JIS character 0x82 0xA0.
    // The limit falls inside that character, so both of its bytes are dropped instead of leaving a
    // lone lead byte.
    EXPECT_EQ(l.text(EnvText::Version), std::string(126, 'v')); // the limit never splits a character
}

// MAX_FPS is clamped to 1..80. Text that does not start with a number reads as 0 and so becomes 1.
TEST_F(EnvKeys, MaxFpsClamp) {
    const std::pair<const char*, int> cases[] = {{"0", 1},   {"1", 1},    {"2", 2},  {"60", 60}, {"80", 80},
                                                 {"81", 80}, {"200", 80}, {"-5", 1}, {"abc", 1}};
    for (auto [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(with(std::string("MAX_FPS ") + text + "\n").max_fps(), expected);
    }
}

// MOVIEMETHOD 0 gives 1 and an out-of-range 5 gives 2. DefaultIsWide is derived from the client
// size: 640x480 and 800x600 give 1, 1280x720 gives 0, and an explicit DEFAULTISWIDE key overrides
// the derived value. "none" in any letter case means no help file.
TEST_F(EnvKeys, DerivedDefaults) {
    EXPECT_EQ(with("MOVIEMETHOD 0\n").movie_method(), 1);
    EXPECT_EQ(with("MOVIEMETHOD 5\n").movie_method(), 2);
    EXPECT_EQ(with("CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\n").value(EnvInt::DefaultIsWide), 0);
    EXPECT_EQ(with("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n").value(EnvInt::DefaultIsWide), 1);
    EXPECT_EQ(with("CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\nDEFAULTISWIDE 1\n").value(EnvInt::DefaultIsWide),
              1);
    EXPECT_EQ(with("CLIENT_HEIGHT 0\n").value(EnvInt::DefaultIsWide), 0); // no division by zero
    EXPECT_TRUE(with("HELP_FILE manual.html\n").has_help_file());
    EXPECT_FALSE(with("HELP_FILE NoNe\n").has_help_file());
    // The free functions client_width and client_height give the same values as the Environment's
    // own keys.
    EXPECT_EQ(client_width(with("CLIENT_WIDTH 1024\n")), 1024);
    EXPECT_EQ(client_height(with("CLIENT_HEIGHT 768\n")), 768);
}

// A cached key keeps its first answer, even if the list changes afterwards.
TEST_F(EnvKeys, CachedKeysAreReadOnce) {
    // Built without reading any file, so the first queries see only defaults.
    Environment e{diag};
    EXPECT_EQ(e.client_width(), 640);
    EXPECT_EQ(e.text(EnvText::Startup), "start");
    MemoryFiles f;
    f.files["e"] = "CLIENT_WIDTH 800\nSTARTUP other\nMAX_FPS 30\n";
    e.read("e", f.opener());
    // Cached on the first query, so the later read of 800 does not change the answer.
    EXPECT_EQ(e.client_width(), 640);
    EXPECT_EQ(e.text(EnvText::Startup), "start");
    EXPECT_EQ(e.max_fps(), 30); // not a cached key
}

// The menu ids that are removed or greyed depend on the keys, and each list is compared in its
// exact order.
TEST_F(EnvKeys, MenuTrim) {
    MenuTrim none_set = with("").menu_trim();
    // With no keys set, these seven ids are removed and none is greyed.
    EXPECT_EQ(none_set.removed, (std::vector<int>{40049, 40039, 40035, 40038, 40047, 40028, 40042}));
    EXPECT_TRUE(none_set.greyed.empty());

    MenuTrim all = with("WIDEMODEMENU 1\nJOYUSE 2\nFONTSEL 1\nVOICESEL 1\nNOSAVEAS 1\nLOADSAVEDISABLE 1\n"
                        "CAPTUREDISABLE 1\nFNDISABLE 1\nODUNMENU 1\nHELP_FILE help.chm\n")
                       .menu_trim();
    // With every key set, a different set of ids is removed, and 40011 and 40012 appear in both
    // lists.
    EXPECT_EQ(all.removed, (std::vector<int>{40011, 40012, 40014, 40013, 40008, 40030}));
    EXPECT_EQ(all.greyed, (std::vector<int>{40009, 40011, 40010, 40012, 40007}));
}

} // namespace
} // namespace tavrin
