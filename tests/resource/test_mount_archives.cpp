// Archives in the mount list: lookups through each version, overrides between archives and
// folders, damaged archives, and the start-up sequence's choice of resource mode.
#include <gtest/gtest.h>

#include <functional>

#include "diag/diag.h"
#include "resource/archive_writer.h"
#include "resource/resources.h"
#include "resource/startup_mounts.h"
#include "support/test_platform.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using test::ExitCalled;
using test::TempDir;
using test::TestPlatform;

// A game folder with its own engine pieces.
struct GameFolder {
    // Members are built in declaration order (dir, platform, diag, res), so the initializers can
    // use platform and dir.slash().
    GameFolder() : diag(platform), res(diag, platform, dir.slash()) {}

    // A failed ASSERT here returns only from this helper; the calling test keeps running.
    void write_archive(const std::string& name, int version, const std::vector<ArchiveInput>& inputs) {
        std::string error;
        auto bytes = build_archive(version, inputs, &error);
        ASSERT_TRUE(bytes) << error;
        dir.write(name, *bytes);
    }
    std::string contents(std::string_view name, size_t length) {
        FilePtr f = res.open(name);
        return f ? test::read_all(f.get(), length) : std::string("<none>");
    }

    TempDir dir;
    TestPlatform platform;
    Diag diag;
    Resources res;
};

// The fixture inherits GameFolder, so tests use its members directly.
class MountArchivesTest : public ::testing::Test, public GameFolder {};

TEST_F(MountArchivesTest, EveryVersionFindsItsEntriesPositionedAtTheirFirstByte) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::string name = "data" + std::to_string(version);
        write_archive(name + ".arc", version,
                      {archive_bytes("one.png", "first entry"), archive_bytes("two.ogg", "second"),
                       archive_bytes("three.txt", "third!")});
        // mount returns 2 for the V3 archive and 1 for V1 and V2.
        EXPECT_EQ(res.mount(name), version == 3 ? 2 : 1);
        EXPECT_EQ(contents("TWO.OGG", 6), "second");
        EXPECT_EQ(contents("dir/three.txt", 6), "third!");
        // 11 is the length of "first entry": size reports the entry's own length.
        EXPECT_EQ(res.size("one.png"), 11u);
        EXPECT_EQ(res.locate("one.png"), dir.slash() + name + ".arc");
        // open_handle finds nothing for archive entries.
        EXPECT_FALSE(res.open_handle("one.png")); // loose files only
        EXPECT_FALSE(res.exists("four.png"));
        // Each archive is unmounted before the next version is written, so names cannot resolve
        // through the previous one.
        res.unmount(name);
    }
}

TEST_F(MountArchivesTest, OverridesFollowTheMountOrderAcrossArchivesAndFolders) {
    write_archive("update.arc", 3, {archive_bytes("a.png", "A from update")});
    dir.write("data3/a.png", "A from data3");
    dir.write("data3/b.png", "B from data3");
    write_archive("data.arc", 2, {archive_bytes("a.png", "A from data"), archive_bytes("b.png", "B from data"),
                                  archive_bytes("c.png", "C from data")});
    res.mount("update");
    res.mount("data3");
    res.mount("data");
    // The first mount that holds a name wins: update, then data3, then data.
    EXPECT_EQ(contents("a.png", 100), "A from update");
    EXPECT_EQ(contents("b.png", 100), "B from data3");
    // A 100-byte read of c.png returns more than its 11 bytes, so only the first 11 are compared.
    EXPECT_EQ(contents("c.png", 100).substr(0, 11), "C from data"); // reads run on past the entry
    EXPECT_EQ(res.size("c.png"), 11u);
}

TEST_F(MountArchivesTest, AnArchiveIsPreferredToAFolderOfTheSameName) {
    write_archive("data.arc", 2, {archive_bytes("a.png", "archived")});
    dir.write("data/a.png", "loose");
    EXPECT_EQ(res.mount("data"), 1);
    EXPECT_EQ(contents("a.png", 8), "archived");
    // A 32-bit archive already mounted is kept as it is.
    EXPECT_EQ(res.mount("data"), 1);
}

TEST_F(MountArchivesTest, ADamagedArchiveEndsTheProcessWithItsMessage) {
    auto good = build_archive(2, {archive_bytes("a.png", "abc")});
    ASSERT_TRUE(good);
    // The damage is one byte too many, one byte too few, a wrong signature in the first 15 bytes,
    // and a header cut to 20 bytes.
    const std::pair<const char*, std::string> damaged[] = {
        {"trailing byte", *good + "x"},
        {"missing byte", good->substr(0, good->size() - 1)},
        {"bad magic", "TavrinArcV9.000" + good->substr(15)},
        {"short header", good->substr(0, 20)},
    };
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        dir.write("data.arc", bytes);
        // Each case gets its own platform, diag and resources, so exactly one message box is
        // expected per case.
        TestPlatform p;
        Diag d(p);
        Resources r(d, p, dir.slash());
        try {
            r.mount("data");
            // mount must not return for a damaged archive; the exit arrives as ExitCalled.
            ADD_FAILURE() << "mount returned";
        } catch (const ExitCalled& e) {
            EXPECT_EQ(e.code, -1);
        }
        char expected[256];
        std::snprintf(expected, sizeof expected, msg::kDamagedArchive, "data");
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0], expected);
    }
}

TEST_F(MountArchivesTest, TheUpdateGroupDecidesTheResourceMode) {
    struct Case {
        const char* what;
        std::function<void(GameFolder&)> setup;
        ResourceMode mode;
    } cases[] = {
        {"nothing at all", [](GameFolder&) {}, ResourceMode::Distribution},
        {"a folder", [](GameFolder& t) { t.dir.write("fastdata/x.png", "x"); }, ResourceMode::Development},
        {"a V3 archive",
         [](GameFolder& t) { t.write_archive("update.arc", 3, {archive_bytes("x.png", "x")}); },
         ResourceMode::Distribution},
        {"a V2 archive leaves it open, then a folder",
         [](GameFolder& t) {
             // The V2 archive does not settle the mode, so the folder found afterwards makes it
             // Development.
             t.write_archive("update3.arc", 2, {archive_bytes("x.png", "x")});
             t.dir.write("update/y.png", "y");
         },
         ResourceMode::Development},
        {"a V3 archive first wins over a later folder",
         [](GameFolder& t) {
             // The V3 archive found first settles Distribution, and the later fastdata folder does
             // not change it.
             t.write_archive("update2.arc", 3, {archive_bytes("x.png", "x")});
             t.dir.write("fastdata/y.png", "y");
         },
         ResourceMode::Distribution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty game folder.
        GameFolder fresh;
        c.setup(fresh);
        EXPECT_EQ(mount_update_group(fresh.res), c.mode);
    }
}

TEST(StartupMounts, NumberedNamesComeHighestFirst) {
    std::vector<std::string> names;
    for_each_numbered_name("data", [&](const std::string& n) { names.push_back(n); });
    // The 13 names are data12 down to data1, then the bare name.
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names.front(), "data12");
    EXPECT_EQ(names[11], "data1");
    EXPECT_EQ(names.back(), "data");
}

TEST_F(MountArchivesTest, GameGroupsMountInPriorityOrderWithSoundOnlyVoices) {
    dir.write("scenario/s.tvo", "s");
    dir.write("data2/p.png", "p2");
    dir.write("data/p.png", "p");
    dir.write("voice/v.png", "not a sound");
    dir.write("pic_cache/c.rct", "c");
    // Development mode mounts the folders in a fixed priority order, ending with the cache folder
    // given here.
    mount_game_groups(res, ResourceMode::Development, "pic_cache");
    EXPECT_EQ(res.mount_names(), (std::vector<std::string>{"scenario", "data2", "data", "voice", "pic_cache"}));
    EXPECT_EQ(contents("p.png", 10), "p2");
    // voice is mounted sound-only, so size answers 0 for its .png.
    EXPECT_EQ(res.size("v.png"), 0u); // voice is sound-only
}

} // namespace
} // namespace tavrin
