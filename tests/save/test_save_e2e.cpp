// Saved games end to end: compiled games played by the real engine (headless, virtual clock),
// across processes, and killed in the middle of their saves.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "save/read_mark_file.h"
#include "save/save_file.h"
#include "save/system_data.h"
#include "sound/sound_test_util.h"
#include "support/run_program.h"

namespace tavrin {
namespace {

using test::ProgramResult;
using test::run_program;
using test::TempDir;

const char kHelpers[] = "func init() {}\n"
                        "func put(_s$) { file_puts(%out, _s$); }\n"
                        "func puti(_v) { file_puts(%out, itoa$(_v)); }\n";

// A game folder with one start script, compiled once and played as often as a test likes.
struct Game {
    TempDir dir;
    TempDir settings;

    explicit Game(const std::string& script, const std::string& env_extra = {}) {
        std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
        dir.write("fastdata/tavrin.env", "TITLEBAR Saves " + folder + "\nSTARTUP start\n" + env_extra);
        dir.write("out/.keep", "");
        dir.write("scenario/start.tvs", std::string(kHelpers) + script);
        ProgramResult compiled = run_program("tavrinc", {dir.path() + "/scenario/start.tvs"});
        EXPECT_EQ(compiled.exit_code, 0) << compiled.err;
    }
    std::vector<std::string> args() const {
        return {"--headless", "--virtual-clock", "--run-ms=60000", "--settings-dir=" + settings.path(), dir.path()};
    }
    ProgramResult play(const std::vector<std::string>& env = {}) const { return run_program("tavrin", args(), {}, env); }
};

// Run 1 sets every kind of variable, passes a save point inside a function and saves; run 2 (a
// new process) loads the slot and must resume at that save point with everything as it was.
const char kRoundTrip[] = R"(
func helper(_x) {
    var _local$ = "local " + itoa$(_x);
    save_point("in helper");
    %out = file_create("out/run" + itoa$(#runs) + ".txt");
    put(_local$); puti(_x); put(@s$); put(@t$); puti(@n); puti(int(@f% * 100));
    puti(@a#[2]); puti(@a# == @b#); put(@names$#[1]); put(%th$);
    return _x * 2;
}
entry func main() {
    save_enable(); snapshot_enable();
    if (#runs == 0) {
        #runs = 1;
        @n = 7; @f% = 2.5; @s$ = "shared text"; @t$ = @s$;
        @a# = dim_create#(3); @a#[2] = 42; @b# = @a#;
        @names$# = dim_create$#(2); @names$#[1] = "second";
        %th$ = "thread text";
        var _r = helper(5);
        puti(_r);
        if (#runs == 1) { save(1); #runs = 2; }
        else { put(save_comment$(1)); }
    } else {
        if (load(77) != -1) { %out = file_create("out/failed.txt"); }
        load(1);
        %out = file_create("out/failed.txt"); // never reached: the load replaces the game
    }
    system_end();
}
)";

TEST(SaveEndToEnd, ALoadedGameResumesAtItsSavePointInANewProcess) {
    Game game(kRoundTrip);
    ProgramResult first = game.play();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string expected = "local 5\n5\nshared text\nshared text\n7\n250\n42\n1\nsecond\nthread text\n10\n";
    EXPECT_EQ(game.dir.read("out/run1.txt"), expected);

    std::string save = game.dir.read("savedata/tavrin_0001.sav");
    ASSERT_TRUE(decode_save(save));
    // The string shared by @s$ and @t$ is one pool object.
    EXPECT_NE(save.find("shared text"), std::string::npos);
    EXPECT_EQ(save.find("shared text"), save.rfind("shared text"));
    EXPECT_EQ(save_comment_of(save), "in helper");
    EXPECT_TRUE(fs::is_regular_file(game.dir.path() + "/savedata/tavrin_system.mss"));

    ProgramResult second = game.play();
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(game.dir.read("out/run2.txt"), expected + "in helper\n");
    EXPECT_FALSE(std::filesystem::exists(game.dir.path() + "/out/failed.txt"));
}

// The music that played and the message window that was shown at the save point come back with
// a load in a new process; the window's backlog block is the one the save file holds.
const char kSoundAndWindow[] = R"(
entry func main() {
    save_enable(); snapshot_enable();
    if (#runs == 0) {
        #runs = 1;
        console_on();
        music("bgm.wav");
        wait(200);
        save_point("with music");
        %out = file_create("out/run" + itoa$(#runs) + ".txt");
        puti(music_stat()); puti(console_is_on());
        if (#runs == 1) { save(1); #runs = 2; }
    } else {
        load(1);
    }
    system_end();
}
)";

TEST(SaveEndToEnd, MusicAndTheMessageWindowComeBackWithALoad) {
    Game game(kSoundAndWindow);
    // Ten seconds of a quiet tone, looped: it is playing whenever the game looks.
    std::vector<int16_t> samples(441000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 50) % 2 ? 800 : -800;
    game.dir.write("stream/bgm.wav", test::pcm16_wav(1, 44100, samples));

    ProgramResult first = game.play();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(game.dir.read("out/run1.txt"), "1\n1\n");
    std::string save = game.dir.read("savedata/tavrin_0001.sav");
    ASSERT_TRUE(decode_save(save));
    EXPECT_EQ(save.substr(556, 7), std::string("bgm.wav")); // the music's name in the sound block

    ProgramResult second = game.play();
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(game.dir.read("out/run2.txt"), "1\n1\n") << "the music plays and the window is shown after the load";
}

// Text read in one run is skipped in the next; text never shown stops read-skip.
const char kReadSkip[] = R"(
entry func main() {
    %out = file_create("out/run" + itoa$(#runs) + ".txt");
    set_fast_mode();
    puti(is_skipping());
    if (#runs == 1) {
        puti(is_skipping());
    }
    puti(is_read("start.tvs"));
    puti(is_read("nothing"));
    #runs = 1;
    system_end();
}
)";

TEST(SaveEndToEnd, ReadSkipSkipsOnlyTextReadInAnEarlierRun) {
    Game game(kReadSkip);
    ASSERT_EQ(game.play().exit_code, 0);
    EXPECT_EQ(game.dir.read("out/run0.txt"), "0\n1\n0\n");
    std::string marks = game.dir.read("savedata/tavrin_readmark.mss");
    ReadMarkList list;
    ASSERT_TRUE(decode_read_marks(marks, list));
    EXPECT_EQ(list.count("START.TVO"), 1u);

    ASSERT_EQ(game.play().exit_code, 0);
    EXPECT_EQ(game.dir.read("out/run1.txt"), "1\n0\n1\n0\n");
}

const char kSeenAndComments[] = R"(
entry func main() {
    %out = file_create("out/run" + itoa$(#runs) + ".txt");
    puti(seen_query("cg01.jpg"));
    puti(seen_register("CG01.png"));
    save_enable(); snapshot_enable();
    save_point("first comment");
    save(3);
    save_copy(3, 4);
    save_set_comment(4, "second comment");
    put(save_comment$(3)); put(save_comment$(4)); put(save_comment$(5));
    puti(strlen(save_date$(4))); puti(strlen(save_date$(5)));
    save_delete(3);
    put(save_comment$(3));
    puti(strlen(date_time$()));
    #runs = 1;
    system_end();
}
)";

TEST(SaveEndToEnd, SeenNamesOutliveTheRunAndSlotCallsKeepDates) {
    Game game(kSeenAndComments);
    ASSERT_EQ(game.play().exit_code, 0);
    EXPECT_EQ(game.dir.read("out/run0.txt"), "0\n0\nfirst comment\nsecond comment\n\n17\n0\n\n17\n");
    // A second run knows the name from the system data file.
    ASSERT_EQ(game.play().exit_code, 0);
    EXPECT_EQ(game.dir.read("out/run1.txt").substr(0, 2), "1\n");
}

TEST(SaveEndToEnd, SaveToMyDocPutsSavesInTheDocumentsFolder) {
    Game game("entry func main() { save_enable(); save(2); #x = 1; system_end(); }\n", "SAVETOMYDOC 1\n");
    TempDir home;
    ProgramResult run = game.play({"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/config"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string folder = home.path() + "/Documents/TavrinGames/TavrinGames/savedata/";
    EXPECT_TRUE(fs::is_regular_file(folder + "tavrin_0002.sav"));
    EXPECT_TRUE(fs::is_regular_file(folder + "tavrin_system.mss"));
    EXPECT_FALSE(std::filesystem::exists(game.dir.path() + "/savedata/tavrin_0002.sav"));
}

TEST(SaveEndToEnd, FastreadNamesTheSaveFolderAfterCommentsAndBlanks) {
    Game game("entry func main() { save_enable(); save(2); system_end(); }\n");
    TempDir elsewhere;
    game.dir.write("fastread.inf", "; a comment\n   \n// another\n  " + elsewhere.path() + "  ; trailing\n");
    ASSERT_EQ(game.play().exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(elsewhere.path() + "/savedata/tavrin_0002.sav"));
}

// A game that saves in a loop is killed at random moments: every slot file is whole afterwards.
const char kSaveLoop[] = R"(
entry func main() {
    save_enable(); snapshot_enable();
    var _i = #base;
    var _pad$ = "padding";
    while (1) {
        _i++;
        @counter = _i;
        _pad$ += "0123456789";
        @text$ = _pad$;
        #base = _i;
        save_point("loop " + itoa$(_i));
        save(1);
        save(2);
        wait(1);
    }
}
)";

TEST(SaveEndToEnd, KilledWhileSavingEverySlotFileIsWhole) {
    Game game(kSaveLoop);
    std::mt19937 random(12345);
    std::string path = game.dir.path() + "/savedata/tavrin_0001.sav";
    std::string system_path = game.dir.path() + "/savedata/tavrin_system.mss";
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::string> args = game.args();
        args[2] = "--run-ms=100000000";
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string program = test::program_path("tavrin");
            std::vector<char*> argv{program.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Let it reach its saves, then kill it at a random moment. The system data file is written
        // after the slot file, so both are waited for: the first run must not be killed between them.
        for (int i = 0; i < 1000 && !(std::filesystem::exists(path) && std::filesystem::exists(system_path)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 400)(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the game ended by itself";
        for (const char* slot : {"tavrin_0001.sav", "tavrin_0002.sav"}) {
            std::optional<std::string> bytes = fs::read_whole_file(game.dir.path() + "/savedata/" + slot);
            if (!bytes) continue; // not written yet: no damaged file either
            EXPECT_TRUE(decode_save(*bytes)) << slot << " is damaged";
        }
        std::optional<std::string> system = fs::read_whole_file(system_path);
        ASSERT_TRUE(system);
        SystemData data;
        EXPECT_EQ(decode_system_data(*system, data), SystemDataStatus::Loaded);
    }
}

} // namespace
} // namespace tavrin
