// The HDD cache: archives of a game on slow media are copied to a cache folder on another file
// system and read from there; the copy follows the original.
#include <gtest/gtest.h>

#include <filesystem>

#include "diag/diag.h"
#include "resource/archive_writer.h"
#include "resource/resources.h"
#include "support/test_platform.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using test::TempDir;
using test::TestPlatform;

// A folder on /dev/shm, which is a file system of its own on Linux.
struct ShmDir {
    ShmDir() {
        std::string templ = "/dev/shm/tavrin-cache-XXXXXX";
        if (mkdtemp(templ.data())) path = templ;
    }
    ~ShmDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

std::string message(const char* format, const char* name) {
    char text[512];
    std::snprintf(text, sizeof text, format, name);
    return text;
}

TEST(HddCache, CopiesRefreshesAndDropsArchivesAsTheOriginalsChange) {
    TempDir game;
    ShmDir cache;
    if (cache.path.empty() || !std::filesystem::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    game.write("fastread.inf", "; cache for the slow disc\n" + cache.path + "   // on a RAM disk\n");
    game.write("data.arc", *build_archive(2, {archive_bytes("a.png", "version 1")}));

    TestPlatform platform;
    Diag diag(platform);
    Resources res(diag, platform, game.slash());
    ASSERT_TRUE(res.setup_hdd_cache());
    EXPECT_EQ(res.base_folder(), cache.path + "/");
    std::string cached = cache.path + "/data.arc";

    res.refresh_hdd_cache("data");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0], message(msg::kCacheCreated, "data"));
    EXPECT_TRUE(std::filesystem::exists(cached));

    res.refresh_hdd_cache("data"); // the copy is newer: nothing to do
    EXPECT_EQ(platform.boxes.size(), 1u);

    // The original changes: the copy follows, and the mount reads the copy.
    game.write("data.arc", *build_archive(2, {archive_bytes("a.png", "version 2")}));
    auto later = std::filesystem::last_write_time(cached) + std::chrono::seconds(10);
    std::filesystem::last_write_time(game.path() + "/data.arc", later);
    res.refresh_hdd_cache("data");
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[1], message(msg::kCacheUpdated, "data"));
    ASSERT_EQ(res.mount("data"), 1);
    EXPECT_EQ(res.locate("a.png"), cached);
    FilePtr f = res.open("a.png");
    ASSERT_TRUE(f);
    EXPECT_EQ(test::read_all(f.get(), 9), "version 2");

    // Asked to discard: the copy is made anew.
    res.set_discard_hdd_cache(true);
    res.refresh_hdd_cache("data");
    ASSERT_EQ(platform.boxes.size(), 3u);
    EXPECT_EQ(platform.boxes[2], message(msg::kCacheCreated, "data"));
    res.set_discard_hdd_cache(false);

    // The original is gone: so goes the copy.
    std::filesystem::remove(game.path() + "/data.arc");
    res.refresh_hdd_cache("data");
    ASSERT_EQ(platform.boxes.size(), 4u);
    EXPECT_EQ(platform.boxes[3], message(msg::kCacheOriginalGone, "data"));
    EXPECT_FALSE(std::filesystem::exists(cached));

    res.refresh_hdd_cache("data"); // neither: nothing happens
    EXPECT_EQ(platform.boxes.size(), 4u);
}

TEST(HddCache, ACacheOnTheGamesOwnFileSystemIsNotUsed) {
    TempDir game;
    game.write("fastread.txt", game.path() + "/cache\n");
    TestPlatform platform;
    Diag diag(platform);
    Resources res(diag, platform, game.slash());
    EXPECT_FALSE(res.setup_hdd_cache());
    EXPECT_EQ(res.base_folder(), "");
    EXPECT_FALSE(Resources(diag, platform, game.slash() + "none/").setup_hdd_cache()); // no fastread file
}

} // namespace
} // namespace tavrin
