// The mount list over loose folders: order of mounts, the folder scan's rules and the lookups.
#include <gtest/gtest.h>

#include "diag/diag.h"
#include "platform/text_encoding.h"
#include "resource/resources.h"
#include "support/test_platform.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using test::ExitCalled;
using test::TempDir;
using test::TestPlatform;

// Converts a UTF-8 literal to code page 932 bytes. It dereferences the result, so it is only
// called with names that have such a form.
std::string sjis(const char* utf8) { return *utf8_to_cp932(utf8); }

class ResourcesTest : public ::testing::Test {
protected:
    // The log folder is the test directory, so a test can read debugout.log from there.
    ResourcesTest() : diag(platform), res(diag, platform, dir.slash()) { diag.set_log_folder(dir.slash()); }

    std::string contents(std::string_view name) {
        FilePtr f = res.open(name);
        return f ? test::read_all(f.get()) : std::string("<none>");
    }

    TempDir dir;
    TestPlatform platform;
    Diag diag;
    Resources res;
};

TEST_F(ResourcesTest, EarlierMountsOverrideLaterOnes) {
    dir.write("update/a.png", "from update");
    dir.write("data3/a.png", "from data3");
    dir.write("data3/b.png", "b from data3");
    dir.write("data/a.png", "from data");
    dir.write("data/b.png", "b from data");
    dir.write("data/c.png", "c from data");
    // A loose folder mounts with result 0.
    EXPECT_EQ(res.mount("update"), 0);
    EXPECT_EQ(res.mount("data3"), 0);
    EXPECT_EQ(res.mount("data"), 0);
    // -1 means there was neither an archive nor a folder of that name, and nothing is added to the
    // list.
    EXPECT_EQ(res.mount("data9"), -1); // neither archive nor folder: skipped
    EXPECT_EQ(res.mount_names(), (std::vector<std::string>{"update", "data3", "data"}));

    EXPECT_EQ(contents("a.png"), "from update");
    EXPECT_EQ(contents("b.png"), "b from data3");
    EXPECT_EQ(contents("c.png"), "c from data");
    EXPECT_EQ(res.size("b.png"), 12u);
    // locate gives the full path of the loose file that answered.
    EXPECT_EQ(res.locate("a.png"), dir.slash() + "update/a.png");
    EXPECT_TRUE(res.exists("c.png"));
    EXPECT_FALSE(res.exists("d.png"));
    EXPECT_EQ(res.size("d.png"), 0u);
    // An ordinary mount and ordinary lookups show no message box.
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(ResourcesTest, NamesAreFoldedAndFolderPartsIgnored) {
    dir.write("data/cg/BG01.png", "bg");
    dir.write("data/ＢＧ０２.png", "full-width");
    ASSERT_EQ(res.mount("data"), 0);
    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {"bg01.png", true},
        {"BG01.PNG", true},
        {"whatever/bg01.png", true},          // a folder part is not part of the key
        {"cg\\bg01.png", false},              // a backslash in the request: not found
        {sjis("ｂｇ０２.PNG"), true},         // full-width Latin folds too
        {sjis("ＢＧ０２.png"), true},
        {"bg02.png", false},                  // full-width and ASCII letters differ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(res.exists(c.name), c.found);
        // exists and open must agree for every spelling.
        EXPECT_EQ(res.open(c.name) != nullptr, c.found);
    }
}

TEST_F(ResourcesTest, BracketFoldersPrefixTheirFilesAndPlainFoldersShareOneNameSpace) {
    // A bracketed folder prefixes its name to the files below it: [ai]/0001.ogg answers as
    // ai0001.ogg, and [ai]/[x]/0002.ogg as aix0002.ogg. A plain folder adds nothing.
    dir.write("voice/[ai]/0001.ogg", "ai voice");
    dir.write("voice/[ai]/[x]/0002.ogg", "nested");
    dir.write("voice/plain/0003.ogg", "plain");
    ASSERT_EQ(res.mount("voice"), 0);
    EXPECT_EQ(contents("ai0001.ogg"), "ai voice");
    EXPECT_EQ(contents("aix0002.ogg"), "nested");
    EXPECT_EQ(contents("0003.ogg"), "plain");
    EXPECT_FALSE(res.exists("0001.ogg"));
}

TEST_F(ResourcesTest, DuplicateNamesAreReportedAndTheFirstCopyWins) {
    dir.write("data/a/same.png", "first");
    dir.write("data/b/same.png", "second");
    dir.write("data/a/notes.txt", "t1");
    dir.write("data/b/notes.txt", "t2"); // text files are never reported
    // With this platform the mount goes on past the duplicate's box. The default platform at 642
    // ends the process on the same duplicate.
    TestPlatform retry_platform(true);
    Diag retry_diag(retry_platform);
    Resources r(retry_diag, retry_platform, dir.slash());
    ASSERT_EQ(r.mount("data"), 0);
    ASSERT_EQ(retry_platform.boxes.size(), 1u);
    char expected[1024];
    // The message names the file and then the folder that won, followed by the folder that lost.
    std::snprintf(expected, sizeof expected, msg::kDuplicateFile, "same.png", (dir.slash() + "data/a/").c_str(),
                  (dir.slash() + "data/b/").c_str());
    EXPECT_EQ(retry_platform.boxes[0], expected);
    FilePtr f = r.open("same.png");
    ASSERT_TRUE(f);
    EXPECT_EQ(test::read_all(f.get()), "first");
}

TEST_F(ResourcesTest, CancelOnADuplicateEndsTheProcess) {
    dir.write("data/a/same.png", "1");
    dir.write("data/b/same.png", "2");
    try {
        res.mount("data");
        FAIL() << "mount returned after Cancel";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, -1);
    }
}

TEST_F(ResourcesTest, ScanSkipsExcludedFilesAndFolders) {
    // Skipped are these extensions (matched without case, as x.LOG shows), a leading-dot file, and
    // the folders .git, debuginfo, MDB and old_Backup_1.
    const char* skipped[] = {"data/tool.exe", "data/x.LOG", "data/a.lnk", "data/b.dll", "data/c.com",
                             "data/d.sue", "data/e.vix", "data/f.mdb", "data/g.tvh", "data/h.db",
                             "data/i.bat", "data/j.!sync", "data/.hidden.png", "data/.git/k.png",
                             "data/debuginfo/l.png", "data/MDB/m.png", "data/old_Backup_1/n.png"};
    for (const char* path : skipped) dir.write(path, "x");
    dir.write("data/kept.png", "kept");
    ASSERT_EQ(res.mount("data"), 0);
    // Only kept.png is counted among the loose files.
    EXPECT_EQ(res.loose_file_count("data"), 1u);
    EXPECT_TRUE(res.exists("kept.png"));
    for (const char* name : {"tool.exe", "k.png", "l.png", "m.png", "n.png", ".hidden.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(res.exists(name));
    }
}

TEST_F(ResourcesTest, AFolderWithOnlyExcludedFilesIsNotMounted) {
    dir.write("data/a.exe", "x");
    dir.write("data/b.log", "x");
    // A folder whose files are all excluded counts as absent: -1, and nothing is listed.
    EXPECT_EQ(res.mount("data"), -1);
    EXPECT_TRUE(res.mount_names().empty());
}

TEST_F(ResourcesTest, NamesWithoutAShiftJisFormAreSkippedWithALogLine) {
    dir.write("data/\U0001F600.png", "emoji");
    dir.write("data/ok.png", "ok");
    ASSERT_EQ(res.mount("data"), 0);
    EXPECT_EQ(res.loose_file_count("data"), 1u);
    // The skipped name leaves a line in the debug log instead of a box.
    EXPECT_NE(dir.read("debugout.log").find("no Shift-JIS form"), std::string::npos);
}

TEST_F(ResourcesTest, JapaneseFileNamesAreFoundByTheirShiftJisName) {
    dir.write("data/[背景]/夕焼け.png", "sunset");
    ASSERT_EQ(res.mount("data"), 0);
    // The bracket prefix applies to Japanese names too; the key is the Shift-JIS form of the
    // joined name.
    EXPECT_EQ(contents(sjis("背景夕焼け.png")), "sunset");
}

TEST_F(ResourcesTest, SoundOnlyMountsAnswerSizeOnlyForSoundNames) {
    dir.write("voice/pic.png", "12345");
    dir.write("voice/v.ogg", "123");
    // The second argument mounts the folder sound-only.
    ASSERT_EQ(res.mount("voice", true), 0);
    EXPECT_EQ(res.size("pic.png"), 0u);
    // Even when size answers 0, open still returns the file.
    EXPECT_EQ(contents("pic.png"), "12345");
    EXPECT_EQ(res.size("v.ogg"), 3u);
}

TEST_F(ResourcesTest, SoundFilesFallBackToTheBaseFolder) {
    dir.write("music.ogg", "loose music");
    dir.write("voice.WAV", "loose voice");
    dir.write("pic.png", "loose picture");
    dir.write("data/x.png", "x");
    res.mount("data");
    // Before a base folder is set, no fallback happens.
    EXPECT_FALSE(res.exists("music.ogg")); // no base folder yet
    res.set_base_folder(dir.path());
    EXPECT_EQ(contents("music.ogg"), "loose music");
    EXPECT_EQ(res.size("voice.WAV"), 11u);
    // Unlike archive entries, fallback sound files also open through open_handle.
    EXPECT_TRUE(res.open_handle("music.ogg"));
    EXPECT_FALSE(res.exists("pic.png"));
    // A name with a parent-folder part is refused.
    EXPECT_FALSE(res.exists("../music.ogg")); // the fallback never leaves the base folder
}

TEST_F(ResourcesTest, RemountRefreshesInPlaceAndUnmountRemoves) {
    dir.write("update/a.png", "u");
    dir.write("data/a.png", "d");
    res.mount("update");
    res.mount("data");
    dir.write("update/new.png", "new");
    EXPECT_FALSE(res.exists("new.png"));
    // Mounting an existing name again rescans it where it stands in the list and returns 0.
    EXPECT_EQ(res.mount("update"), 0);
    EXPECT_TRUE(res.exists("new.png"));
    EXPECT_EQ(res.mount_names(), (std::vector<std::string>{"update", "data"})); // position kept
    EXPECT_EQ(contents("a.png"), "u");
    res.unmount("UPDATE"); // mount names compare without case
    EXPECT_EQ(contents("a.png"), "d");
    res.unmount("nothing"); // unknown names are ignored
    EXPECT_EQ(res.mount_names(), (std::vector<std::string>{"data"}));
}

TEST_F(ResourcesTest, OpenHandleSeesLooseFilesOnly) {
    dir.write("data/a.png", "abc");
    res.mount("data");
    // open_handle uses only the file part, so the backslash does not make the lookup fail here.
    FilePtr f = res.open_handle("sub\\a.png"); // no backslash rule here: the file part is used
    ASSERT_TRUE(f);
    EXPECT_EQ(test::read_all(f.get()), "abc");
    EXPECT_FALSE(res.open_handle("missing.png"));
}

TEST_F(ResourcesTest, FfopenReportsUntilTheFileOpensOrTheUserCancels) {
    try {
        // The default test platform answers the first box with Cancel, which ends the process.
        res.ffopen("missing.png");
        FAIL() << "ffopen returned after Cancel";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, -1);
    }
    char expected[256];
    std::snprintf(expected, sizeof expected, msg::kFfopenFailed, "missing.png");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0], expected);

    // Retry: the eleventh identical box is answered Cancel by the headless platform.
    TestPlatform retrying(true);
    Diag d(retrying);
    Resources r(d, retrying, dir.slash());
    EXPECT_THROW(r.ffopen("missing.png"), ExitCalled);
    // Ten retries, then the eleventh box is answered Cancel, which leaves 11 boxes.
    EXPECT_EQ(retrying.boxes.size(), 11u);
}

TEST(Fastread, FirstMeaningfulLine) {
    struct Case {
        const char* content;
        const char* folder;
    } cases[] = {
        {"D:/cache\n", "D:/cache"},
        {"; comment only\n  // another\n\t /mnt/fast/cache ; trailing\r\n", "/mnt/fast/cache"},
        {"/x//y\n", "/x"},
        {"\n\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Resources::parse_fastread(c.content), c.folder);
    }
}

} // namespace
} // namespace tavrin
