// tavrin-arc end to end: packs a game-like folder tree in every version, lists and extracts it,
// and checks the failures a game maker will meet (damaged archive, missing name, duplicates,
// collisions, usage errors).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "resource/archive.h"
#include "common/file_ptr.h"

namespace tavrin {
namespace {

namespace stdfs = std::filesystem;

struct RunResult {
    // exit_code stays -1 when the child did not exit normally.
    int exit_code = -1;
    std::string out, err;
};

std::string read_file(const stdfs::path& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const stdfs::path& p, const std::string& contents) {
    // Parent folders are made first so nested names such as "sound/[ai]/0001.ogg" can be written
    // in one call.
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
}

// Wraps the argument in single quotes for the shell and turns each embedded quote into '\''
// (close, escaped quote, reopen). For example, it's becomes 'it'\''s', which keeps brackets,
// spaces and non-ASCII names as one argument.
std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class TavrinArc : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder name joins the test name and the fixture address so runs do not share a
        // folder. Anything left by an earlier run is removed before use.
        dir_ = stdfs::temp_directory_path() / ("tavrin_arc_e2e_" + std::string(info->name()) + "_" +
                                               std::to_string(reinterpret_cast<uintptr_t>(this)));
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    RunResult run(const std::vector<std::string>& args) {
        // The command runs the built tool from TAVRIN_BIN_DIR and sends both streams to files in
        // dir_. Each run overwrites those files before they are read back.
        std::string command = quoted(TAVRIN_BIN_DIR "/tavrin-arc");
        for (const std::string& a : args) command += " " + quoted(a);
        const stdfs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
        // std::system returns a wait status, not the exit code, hence WIFEXITED and WEXITSTATUS.
        int status = std::system(command.c_str());
        RunResult r;
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    // A game folder with every kind of entry the scan must keep or leave out.
    stdfs::path make_game_tree() {
        const stdfs::path game = dir_ / "game";
        for (const auto& [path, contents] : packed_files()) write_file(game / path, contents);
        // Executables, .LOG and .tvh files, hidden files and folders, the backup-like, debuginfo
        // and MDB folders are each written with text that would show up if it were packed.
        for (const char* left_out : {"start.exe", "notes.LOG", "defs.tvh", ".hidden.png", ".svn/x.png",
                                     "backup_old/old.png", "OldBackup2/b.png", "debuginfo/d.png", "MDB/m.png"})
            write_file(game / left_out, std::string("must not be packed: ") + left_out);
        return game;
    }

    // Files that are packed: path below the game folder, contents.
    static std::vector<std::pair<std::string, std::string>> packed_files() {
        std::string binary(5000, '\0');
        // Because 31 is odd, every 256 consecutive bytes cover all byte values, zeros included.
        for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + 7);
        return {
            {"cg/BG01.png", "picture"},
            {"sound/[ai]/0001.ogg", "voice of ai"},
            {"[x]/y/[z]/f.txt", "nested brackets"},
            {"scenario/日本語.txt", "japanese name"},
            {"ＢＧ０２.png", "full-width name"},
            {"bin.dat", binary},
        };
    }

    // The names the engine would be asked for, and which packed file each must give.
    static std::vector<std::pair<std::string, std::string>> lookups() {
        // Lookups drop the folders, ignore case (full-width letters too) and fold bracketed folder
        // names into the file name. So "sound/[ai]/0001.ogg" is found as "ai0001.ogg" and
        // "[x]/y/[z]/f.txt" as "xzf.txt".
        return {
            {"bg01.png", "cg/BG01.png"},          {"BG01.PNG", "cg/BG01.png"},
            {"ai0001.ogg", "sound/[ai]/0001.ogg"}, {"xzf.txt", "[x]/y/[z]/f.txt"},
            {"日本語.txt", "scenario/日本語.txt"}, {"ｂｇ０２.PNG", "ＢＧ０２.png"},
            {"bin.dat", "bin.dat"},
        };
    }

    stdfs::path dir_;
};

TEST_F(TavrinArc, PackListExtractInEveryVersion) {
    const stdfs::path game = make_game_tree();
    // This name has no Shift-JIS form, so pack reports it on standard error, leaves it out and
    // still succeeds.
    write_file(game / "😀.png", "no Shift-JIS form");
    for (const char* version : {"1", "2", "3"}) {
        SCOPED_TRACE(version);
        const std::string archive = (dir_ / (std::string("data") + version + ".arc")).string();
        RunResult pack = run({"pack", "--version", version, game.string(), archive});
        ASSERT_EQ(pack.exit_code, 0) << pack.err;
        EXPECT_NE(pack.err.find("😀.png"), std::string::npos) << "unconvertible names are reported: " << pack.err;

        // The archive reads back with the engine's reader and holds exactly the packed files.
        FilePtr f(std::fopen(archive.c_str(), "rb"));
        auto index = parse_archive(f.get());
        ASSERT_TRUE(index);
        EXPECT_EQ(index->version, version[0] - '0');
        EXPECT_EQ(index->header.count, packed_files().size());

        RunResult list = run({"list", archive, "--names", game.string()});
        ASSERT_EQ(list.exit_code, 0) << list.err;
        std::istringstream lines(list.out);
        std::string line;
        size_t line_count = 0;
        // Version 3 list lines start with a 16-digit hash, versions 1 and 2 with 8 digits,
        // matching the 32-bit hashes that can collide in HashCollisionFailsIn32BitVersionsOnly.
        const size_t hash_digits = version[0] == '3' ? 16 : 8;
        while (std::getline(lines, line)) {
            ++line_count;
            EXPECT_EQ(line.find(' '), hash_digits) << line;
        }
        EXPECT_EQ(line_count, packed_files().size());
        for (const char* shown : {"BG01.png", "ai0001.ogg", "xzf.txt", "日本語.txt", "ＢＧ０２.png", "bin.dat"})
            EXPECT_NE(list.out.find(shown), std::string::npos) << shown << " in\n" << list.out;

        // Names from a name list, one a line, with folder parts and other cases.
        const stdfs::path name_list = dir_ / "names.txt";
        // The name list mixes CRLF and LF, a blank line and an unknown name. Matches are printed
        // as written in the list without the trailing CR, and unknown names are not printed.
        write_file(name_list, "voice/AI0001.ogg\r\n日本語.TXT\n\nunknown.png\n");
        RunResult named = run({"list", archive, "--names", name_list.string()});
        ASSERT_EQ(named.exit_code, 0) << named.err;
        EXPECT_NE(named.out.find("voice/AI0001.ogg\n"), std::string::npos) << named.out;
        EXPECT_NE(named.out.find("日本語.TXT\n"), std::string::npos) << named.out;
        EXPECT_EQ(named.out.find("unknown.png"), std::string::npos) << named.out;

        const stdfs::path out = dir_ / (std::string("out") + version);
        std::vector<std::string> extract = {"extract", archive, "-o", out.string()};
        // The "some/folder/" part of each request is dropped, so each file is written directly
        // under the output folder.
        for (const auto& [name, source] : lookups()) extract.push_back("some/folder/" + name);
        RunResult ex = run(extract);
        ASSERT_EQ(ex.exit_code, 0) << ex.err;
        for (const auto& [name, source] : lookups()) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(stdfs::exists(out / name));
            EXPECT_EQ(read_file(out / name), read_file(game / source));
        }

        for (const char* left_out : {"start.exe", "notes.log", "defs.tvh", ".hidden.png", "x.png", "old.png",
                                     "b.png", "d.png", "m.png", "😀.png"}) {
            SCOPED_TRACE(left_out);
            // Each left-out file must be absent from every version, so extracting it fails with
            // exit 1 and a message.
            RunResult missing = run({"extract", archive, left_out, "-o", out.string()});
            EXPECT_EQ(missing.exit_code, 1);
            EXPECT_FALSE(missing.err.empty());
        }
    }
}

TEST_F(TavrinArc, ExtractWritesOnlyInsideTheOutputFolder) {
    const stdfs::path game = dir_ / "game";
    write_file(game / "evil.png", "payload");
    const std::string archive = (dir_ / "a.arc").string();
    ASSERT_EQ(run({"pack", game.string(), archive}).exit_code, 0);
    const stdfs::path out = dir_ / "deep" / "out";
    // Only the file part of a requested name is used, so "../../evil.png" becomes out/evil.png.
    // Requests with no file part fail with a "file name" message.
    RunResult ex = run({"extract", archive, "../../evil.png", "-o", out.string()});
    ASSERT_EQ(ex.exit_code, 0) << ex.err;
    EXPECT_EQ(read_file(out / "evil.png"), "payload");
    EXPECT_FALSE(stdfs::exists(dir_ / "evil.png"));
    for (const char* bad : {"..", ".", "dir/", "../.."}) {
        SCOPED_TRACE(bad);
        RunResult r = run({"extract", archive, bad, "-o", out.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("file name"), std::string::npos) << r.err;
    }
}

TEST_F(TavrinArc, DamagedArchiveFailsWithMessage) {
    const stdfs::path game = dir_ / "game";
    write_file(game / "a.png", "aaaa");
    write_file(game / "b.png", "bbbb");
    const stdfs::path archive = dir_ / "a.arc";
    ASSERT_EQ(run({"pack", game.string(), archive.string()}).exit_code, 0);
    const std::string good = read_file(archive);
    // The three damages are one extra byte, one byte short and an unknown version header. Both
    // list and extract must exit 1 naming the damage.
    for (const std::string& damaged : {good + "x", good.substr(0, good.size() - 1), std::string("TavrinArcV9.000")}) {
        write_file(archive, damaged);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", archive.string()},
              std::vector<std::string>{"extract", archive.string(), "a.png", "-o", (dir_ / "o").string()}}) {
            SCOPED_TRACE(args[0] + " of " + std::to_string(damaged.size()) + " bytes");
            RunResult r = run(args);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        }
    }
    RunResult missing_file = run({"list", (dir_ / "none.arc").string()});
    EXPECT_EQ(missing_file.exit_code, 1);
    EXPECT_NE(missing_file.err.find("cannot open"), std::string::npos) << missing_file.err;
}

TEST_F(TavrinArc, DuplicateNamesInTheTreeFailNamingBothFiles) {
    const stdfs::path game = dir_ / "game";
    write_file(game / "a/pic.png", "one");
    // The names differ only in case, so they count as the same name. Pack fails naming both paths
    // and leaves no archive behind.
    write_file(game / "b/PIC.PNG", "two");
    const std::string archive = (dir_ / "a.arc").string();
    RunResult r = run({"pack", game.string(), archive});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("a/pic.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b/PIC.PNG"), std::string::npos) << r.err;
    EXPECT_FALSE(stdfs::exists(archive));
}

TEST_F(TavrinArc, HashCollisionFailsIn32BitVersionsOnly) {
    const stdfs::path game = dir_ / "game";
    write_file(game / "plumless", "one"); // same CRC-32 as "buckeroo"
    write_file(game / "buckeroo", "two");
    // Versions 1 and 2 refuse to pack and name both files, while version 3 packs them, here using
    // the --version=3 form.
    for (const char* version : {"1", "2"}) {
        SCOPED_TRACE(version);
        RunResult r = run({"pack", "--version", version, game.string(), (dir_ / "a.arc").string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("collide"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("plumless"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("buckeroo"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"pack", "--version=3", game.string(), (dir_ / "a.arc").string()}).exit_code, 0);
}

TEST_F(TavrinArc, RepackingIntoTheFolderSkipsTheOldArchive) {
    const stdfs::path game = dir_ / "game";
    write_file(game / "a.png", "aaaa");
    // The archive is written inside the folder being packed, so the second pack must skip the old
    // data.arc and still hold one file.
    const std::string archive = (game / "data.arc").string();
    ASSERT_EQ(run({"pack", game.string(), archive}).exit_code, 0);
    RunResult again = run({"pack", game.string(), archive});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    FilePtr f(std::fopen(archive.c_str(), "rb"));
    auto index = parse_archive(f.get());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->header.count, 1u);
}

TEST_F(TavrinArc, UsageAndEmptyFolderErrors) {
    const stdfs::path empty = dir_ / "empty";
    // The folder holds only hidden .git content and an .exe, both of which are left out, so it
    // counts as having no file to pack.
    stdfs::create_directories(empty / ".git");
    write_file(empty / ".git" / "config", "hidden");
    write_file(empty / "tool.exe", "excluded");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* message_part;
    } cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "usage"},
        {{"pack", "--version", "4", empty.string(), "x.arc"}, 2, "usage"},
        {{"pack", empty.string()}, 2, "usage"},
        {{"list"}, 2, "usage"},
        {{"extract", "x.arc"}, 2, "usage"},
        {{"extract", "x.arc", "a.png", "-q"}, 2, "usage"},
        {{"pack", empty.string(), (dir_ / "e.arc").string()}, 1, "no file to pack"},
        {{"pack", (dir_ / "nothing").string(), (dir_ / "e.arc").string()}, 1, "not a folder"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    }
    // Neither failed pack may leave a partly written archive.
    EXPECT_FALSE(stdfs::exists(dir_ / "e.arc"));
}

} // namespace
} // namespace tavrin
