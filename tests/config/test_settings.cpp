// The player settings store: file format, reads, atomic writes, damaged files, deletion, paths.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config_test_util.h"
#include "config/settings.h"

namespace tavrin {
namespace {

using namespace std::literals;
namespace sfs = std::filesystem;

// Collects the names of the folder's direct entries and sorts them, so comparisons do not depend
// on the order in which the directory lists them.
std::vector<std::string> folder_names(const sfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : sfs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the file with exactly these bytes. Binary mode and an explicit size keep line ends and
// embedded NUL bytes unchanged.
void put_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Members are constructed in declaration order: scratch first, so global_folder can be built from
// its path, and then settings. The store uses the scope TAVRIN_RUNTIME, and the true flag marks
// the folder as one that erase may remove once it is empty, as the erase test shows.
class SettingsStore : public ::testing::Test {
  protected:
    test::ScratchFolder scratch;
    std::string global_folder = scratch.str() + "/TAVRIN_SYSTEM";
    Settings settings{global_folder, "TAVRIN_RUNTIME", true};
};

// Names and values containing separators, comment marks, line ends, NUL, control bytes,
// backslashes and Shift-JIS trail bytes must all come back byte for byte.
TEST_F(SettingsStore, ValuesRoundTripWhateverTheirBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"MusicVolume", "650"},
        {"Editor", "C:\\tools\\edit.exe %s"},
        {"multi", "line one\nline two\r\n"},
        {"a=b", "x=y=z"},
        {";comment-like", "#also"},
        {"#hash", "v"},
        {"nul", "a\0b"s},
        {"ctrl", "\x01\x7F\x1B"},
        {"\x83\x5C\x83\x7C", "\x83\x5C\\\x95\x5C"}, // trail bytes 0x5C and 0x7C
        {"trailing", "  blanks  "},
        {"", "empty name"},
        {"\\x41", "\\n"},
    };
    // Every value is written before any is read, so each later write must keep the entries written
    // before it.
    for (const auto& [name, value] : cases)
        ASSERT_EQ(settings.write(name, value), 0) << name;
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(settings.read(name, "default", out, 512), 0);
        EXPECT_EQ(out, value);
    }
    // The parsed file holds exactly these entries, in writing order.
    auto entries = Settings::parse(*fs::read_whole_file(settings.file_path()));
    // Equal to the number of cases only because all twelve names, the empty one included, are
    // distinct.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i], cases[i]);
}

// A missing name returns -1 and gives the default. The capacity reserves one place, so capacity n
// yields at most n-1 characters: 4 gives "fal" and 0 gives "".
TEST_F(SettingsStore, ReadGivesTheDefaultAndCutsToCapacity) {
    std::string out = "junk";
    EXPECT_EQ(settings.read("Missing", "fallback", out, 512), -1);
    EXPECT_EQ(out, "fallback");
    EXPECT_EQ(settings.read("Missing", "fallback", out, 4), -1);
    EXPECT_EQ(out, "fal");
    EXPECT_EQ(settings.read("Missing", "fallback", out, 0), -1);
    EXPECT_EQ(out, "");

    ASSERT_EQ(settings.write("Long", std::string(600, 'x')), 0);
    EXPECT_EQ(settings.read("Long", "", out, 2048), 0);
    EXPECT_EQ(out.size(), 511u); // the query buffer holds 511 characters
    // With capacity 10, the 600-character value comes back as 9 characters.
    EXPECT_EQ(settings.read("Long", "", out, 10), 0);
    EXPECT_EQ(out, std::string(9, 'x'));

    // The value is "a" plus the two-byte character 0x82 0xA0. Capacity 3 leaves room for two
    // bytes, which would end in the middle of that character, so only "a" is returned.
    ASSERT_EQ(settings.write("Kanji", "a\x82\xA0"), 0);
    EXPECT_EQ(settings.read("Kanji", "", out, 3), 0);
    EXPECT_EQ(out, "a"); // half a double-byte character is never returned
}

// write_int stores decimal text. read_int reads a leading number after blanks, so "  17abc" gives
// 17 and "abc" gives 0, not the default.
TEST_F(SettingsStore, NumbersAreDecimalText) {
    EXPECT_EQ(settings.read_int("NANIDO", 3), 3);
    ASSERT_EQ(settings.write_int("NANIDO", -42), 0);
    EXPECT_EQ(settings.read_int("NANIDO", 3), -42);
    std::string out;
    settings.read("NANIDO", "", out, 512);
    EXPECT_EQ(out, "-42");
    ASSERT_EQ(settings.write("Text", "  17abc"), 0);
    EXPECT_EQ(settings.read_int("Text", 3), 17);
    ASSERT_EQ(settings.write("Text", "abc"), 0);
    EXPECT_EQ(settings.read_int("Text", 3), 0);
}

// Reads on a store with no file create neither the folder nor the file. Only a write does.
TEST_F(SettingsStore, TheFileAppearsOnlyWithTheFirstWrite) {
    std::string out;
    settings.read("A", "", out, 512);
    settings.read_int("B", 1);
    EXPECT_FALSE(sfs::exists(global_folder));
    ASSERT_EQ(settings.write("A", "1", true), 0);
    EXPECT_TRUE(sfs::is_regular_file(global_folder + "/TAVRIN_RUNTIME.ini"));
}

// Twenty writes cycle through three names. The last write for Counter0 is i=18 and the last for
// Counter2 is i=17. Only the settings file is left in the folder, so no temporary file survives a
// replacing write.
TEST_F(SettingsStore, WritesReplaceTheFileAndLeaveNoTemporaryFiles) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(settings.write_int("Counter" + std::to_string(i % 3), i), 0);
    EXPECT_EQ(folder_names(global_folder), (std::vector<std::string>{"TAVRIN_RUNTIME.ini"}));
    EXPECT_EQ(settings.read_int("Counter0", -1), 18);
    EXPECT_EQ(settings.read_int("Counter2", -1), 17);
    EXPECT_EQ(Settings::parse(*fs::read_whole_file(settings.file_path())).size(), 3u);
}

// Reads keep the parsed file only while it is unchanged on disk: a value another program writes
// (replacing the file, or rewriting it in place with the same length) is read at once, and so is
// a removed file.
TEST_F(SettingsStore, ReadsSeeTheFileAsItIsNow) {
    ASSERT_EQ(settings.write_int("Volume", 10), 0);
    EXPECT_EQ(settings.read_int("Volume", -1), 10);
    // Another store on the same file, as a second process would have.
    Settings other{global_folder, "TAVRIN_RUNTIME", true};
    ASSERT_EQ(other.write_int("Volume", 20), 0);
    EXPECT_EQ(settings.read_int("Volume", -1), 20);
    // In place, same length; the time moves on as any later write's would.
    auto before = fs::modification_time_100ns(settings.file_path());
    ASSERT_TRUE(before);
    // "Volume=30\n" has the same 10 bytes as "Volume=20\n", so the size alone cannot show the
    // change. The time is moved forward by 10,000,000 units of 100 ns, which is one second.
    put_file(settings.file_path(), "Volume=30\n");
    ASSERT_TRUE(fs::set_modification_time_100ns(settings.file_path(), *before + 10'000'000));
    EXPECT_EQ(settings.read_int("Volume", -1), 30);
    ASSERT_TRUE(sfs::remove(settings.file_path()));
    // Once the file is removed, the value cached earlier is not used and the default comes back.
    EXPECT_EQ(settings.read_int("Volume", -1), -1);
}

TEST_F(SettingsStore, DamagedLinesReadAsAbsent) {
    ASSERT_TRUE(sfs::create_directories(global_folder));
    // The s suffix makes the whole concatenated literal a std::string, so the embedded \x00 byte
    // is kept.
    put_file(settings.file_path(), "Good=1\n"
                                   "no separator here\n"
                                   "BadEscape=\\q\n"
                                   "BadHex=\\xZZ\n"
                                   "CutEscape=abc\\\n"
                                   "\xFF\xFE\x00\x01junk=\x80\x81\n"s
                                   "Dup=first\r\n"
                                   "Dup=second\n"
                                   "\n\n;comment=1\n"
                                   "Last=ok"s);
    struct Case {
        const char* name;
        int expected;
    };
    // "Last" holds "ok", which has no number, so it reads as 0. The broken escapes and the
    // ";comment=1" line give the default -5.
    const Case cases[] = {{"Good", 1},       {"BadEscape", -5}, {"BadHex", -5},
                          {"CutEscape", -5}, {"Last", 0},       {";comment", -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings.read_int(c.name, -5), c.expected);
    }
    std::string out;
    EXPECT_EQ(settings.read("Dup", "", out, 512), 0);
    EXPECT_EQ(out, "first"); // the first line wins; the CR of a Windows line end is not part of it
    EXPECT_EQ(settings.read("Last", "", out, 512), 0);
    EXPECT_EQ(out, "ok");

    // A write keeps what could be read and drops the rest and the duplicate.
    ASSERT_EQ(settings.write("Dup", "third"), 0);
    auto entries = Settings::parse(*fs::read_whole_file(settings.file_path()));
    EXPECT_EQ(entries.size(), 4u); // Good, junk line with raw bytes, Dup, Last
    EXPECT_EQ(settings.read("Dup", "", out, 512), 0);
    EXPECT_EQ(out, "third");
}

// 4096 bytes are generated from (i*7919+13) mod 256. A read still gives the default, and a write
// succeeds and replaces the content.
TEST_F(SettingsStore, BinaryJunkNeverFails) {
    ASSERT_TRUE(sfs::create_directories(global_folder));
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919 + 13) & 0xFF);
    put_file(settings.file_path(), junk);
    EXPECT_EQ(settings.read_int("WinPosX", -9999), -9999);
    EXPECT_EQ(settings.write_int("WinPosX", 10), 0);
    EXPECT_EQ(settings.read_int("WinPosX", -9999), 10);
}

// erase deletes the file and then the global folder once it is empty. The scratch folder above it
// stays.
TEST_F(SettingsStore, EraseRemovesTheFileAndTheEmptyScopeFolder) {
    ASSERT_EQ(settings.write("A", "1"), 0);
    EXPECT_EQ(settings.erase(), 0);
    EXPECT_FALSE(sfs::exists(global_folder));
    EXPECT_TRUE(sfs::exists(scratch.path()));
    EXPECT_EQ(settings.read_int("A", 7), 7);
    EXPECT_EQ(settings.erase(), 0); // nothing left to remove

    // Another game under the same global scope keeps the folder.
    Settings other{global_folder, "OTHER_GAME", true};
    ASSERT_EQ(settings.write("A", "1"), 0);
    ASSERT_EQ(other.write("B", "2"), 0);
    // OTHER_GAME.ini still lies in the folder, so the folder is not empty and is kept.
    EXPECT_EQ(settings.erase(), 0);
    EXPECT_EQ(folder_names(global_folder), (std::vector<std::string>{"OTHER_GAME.ini"}));

    // A folder the player named is never removed.
    Settings named{scratch.str() + "/mine", "TAVRIN_RUNTIME", false};
    // With the flag false, erase removes the file but leaves the folder, which ends up empty.
    ASSERT_EQ(named.write("A", "1"), 0);
    EXPECT_EQ(named.erase(), 0);
    EXPECT_TRUE(sfs::is_directory(scratch.str() + "/mine"));
    EXPECT_TRUE(sfs::is_empty(scratch.str() + "/mine"));
}

// A default-constructed store has no folder: writes return -1, reads give the default, and erase
// has nothing to do and returns 0.
TEST_F(SettingsStore, NoPlaceMeansDefaultsAndFailedWrites) {
    Settings nowhere;
    EXPECT_EQ(nowhere.write("A", "1"), -1);
    EXPECT_EQ(nowhere.read_int("A", 4), 4);
    EXPECT_EQ(nowhere.erase(), 0);
}

// path_component writes bytes that are unsafe in a file name as % and two hex digits. "." and ".."
// are escaped in full, and the empty name becomes "%". Valid Shift-JIS pairs are kept even when
// the trail byte is 0x5C. A lead byte without a valid trail is escaped, as in "bad\x81\x20" giving
// "bad%81 ".
TEST(SettingsPath, ScopeNamesStayInsideTheirFolder) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"TAVRIN_SYSTEM", "TAVRIN_SYSTEM"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"", "%"},
        {"../../etc", "..%2F..%2Fetc"},
        {"a\\b", "a%5Cb"},
        {"100%", "100%25"},
        {"nul\0byte"sv, "nul%00byte"},
        {"tab\tname", "tab%09name"},
        {"\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67"}, // ソフト: trail 0x5C is no separator
        {"\xB1\xB2", "\xB1\xB2"},                                 // half-width katakana
        {"bad\x81", "bad%81"},                                    // lead byte without trail
        {"bad\x81\x20", "bad%81 "},
    };
    for (const auto& [scope, expected] : cases) {
        SCOPED_TRACE(std::string(scope));
        std::string component = Settings::path_component(scope);
        EXPECT_EQ(component, expected);
        // However hostile the name, the result never contains a separator.
        EXPECT_EQ(component.find('/'), std::string::npos);
    }
    // Distinct names stay distinct, long ones get shorter but keep a hash.
    std::string a(3000, 'a'), b = a;
    // The two names differ only in their last character, yet they still map to different
    // components after shortening.
    b.back() = 'b';
    std::string ca = Settings::path_component(a), cb = Settings::path_component(b);
    EXPECT_LE(ca.size(), Settings::kMaxPathComponent);
    EXPECT_NE(ca, cb);
    // Each slash expands to three characters, 1500 in all, and the result is still cut to the
    // limit.
    std::string slashes(500, '/');
    EXPECT_LE(Settings::path_component(slashes).size(), Settings::kMaxPathComponent);
}

TEST(SettingsPath, HostileScopeNamesWriteInsideTheFolder) {
    test::ScratchFolder scratch;
    std::string base = scratch.str() + "/config";
    // The folder component is "..%2F.." and the scope becomes "..%2F..%2F..%2Fescape". The file is
    // that scope name plus ".ini", inside the folder.
    Settings s{base + "/" + Settings::path_component("../.."), "../../../escape", true};
    ASSERT_EQ(s.write("A", "1"), 0);
    EXPECT_TRUE(sfs::is_regular_file(base + "/..%2F../..%2F..%2F..%2Fescape.ini"));
    // Nothing was created beside config in the scratch folder.
    EXPECT_EQ(folder_names(scratch.path()), (std::vector<std::string>{"config"}));
}

TEST(SettingsPath, DefaultFolderFollowsXdgConfigHome) {
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = saved_xdg ? saved_xdg : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    // default_folder appends "tavrin" and the escaped game name to an absolute XDG_CONFIG_HOME.
    EXPECT_EQ(Settings::default_folder("GAME/.."), "/tmp/xdg-test/tavrin/GAME%2F..");
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
    // The HOME fallback is checked only when HOME is set and absolute.
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        EXPECT_EQ(Settings::default_folder("G"), std::string(home) + "/.config/tavrin/G");
    }
    // Restores the variable to its earlier state, or unsets it, so later tests see the environment
    // they started with.
    if (saved_xdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tavrin
