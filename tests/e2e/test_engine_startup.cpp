// The engine program on small game folders: start-up finds the data, reads the environment file
// and the settings, and ends with the exit codes the command line promises.
#include <gtest/gtest.h>

#include "resource/archive_writer.h"
#include "support/run_program.h"

namespace tavrin {
namespace {

using test::run_program;
using test::TempDir;

TEST(EngineStartup, DevelopmentGameFromLooseFolders) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR  My Game\nCLIENT_WIDTH 800\nCLIENT_HEIGHT 600\nSTARTUP first\n");
    game.write("data/bg.png", "x");
    auto r = run_program("tavrin", {"--headless", "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("My Game (800x600), development mode, 2 mounts"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"first\""), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(EngineStartup, DistributionGameFromArchives) {
    TempDir game, settings;
    auto written = write_archive_file(game.path() + "/update.arc", 3, {archive_bytes("tavrin.env", "TITLEBAR Packed\n")});
    ASSERT_TRUE(written.ok) << written.error;
    auto r = run_program("tavrin", {"--headless", "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Packed (640x480), distribution mode, 1 mounts"), std::string::npos) << r.out;
}

TEST(EngineStartup, FatalConditionsEndWith255) {
    TempDir empty, damaged;
    auto missing = run_program("tavrin", {"--headless", empty.path()});
    EXPECT_EQ(missing.exit_code, 255);
    EXPECT_NE(missing.err.find("box: 起動に必要なファイルが不足しています。"), std::string::npos) << missing.err;

    damaged.write("update.arc", "TavrinArcV3.000");
    auto broken = run_program("tavrin", {"--headless", damaged.path()});
    EXPECT_EQ(broken.exit_code, 255);
    EXPECT_NE(broken.err.find("box: ファイル[update]が破損しています。再インストールしてください"), std::string::npos)
        << broken.err;

    auto usage = run_program("tavrin", {"--answer=perhaps"});
    EXPECT_EQ(usage.exit_code, 255);
    EXPECT_NE(usage.err.find("usage: tavrin"), std::string::npos);
    auto no_folder = run_program("tavrin", {"--headless", empty.path() + "/nowhere"});
    EXPECT_EQ(no_folder.exit_code, 255);
}

} // namespace
} // namespace tavrin
