// The page and picture system calls as scripts see them: results, reports and their effects.
#include <gtest/gtest.h>

#include "graphics/picture_files.h"
#include "script/syscall_test_util.h"
#include "tavrin_messages.h"

namespace tavrin::test {
namespace {

// Checks the page and picture system calls end to end, as scripts call them: each test runs calls
// through the harness's run_call, reads the int result from the script global @r, and then
// inspects the engine's page list, the files in the test folder and the reports the platform
// collected as message boxes. Page ids returned by one call are passed straight into later calls,
// so a test is a short script in itself. The helpers clear the collected reports on every check,
// so each check covers only the calls made since the previous one.
class PageCalls : public testing::Test {
protected:
    // Runs one call and returns its int result.
    int32_t call(std::string_view name, const std::vector<Arg>& args) {
        // EXPECT rather than ASSERT, so a call that fails to run is recorded but the test goes on
        // with whatever @r then holds.
        EXPECT_TRUE(run_call(h, name, args)) << name;
        return h.global_int("@r");
    }
    // Looks the id up in the engine's page list; nullptr means no live page has that id, which is
    // how the tests confirm a release.
    Page* page(int32_t id) { return h.engine->graphics.pages.find(static_cast<PageId>(id)); }
    // True when exactly one report was made since the last check and it holds `message`.
    bool reported(const char* message) {
        // The boxes are cleared whether or not the check passes, so a failed check does not spill
        // into the next one; two reports fail it just as a wrong one does.
        bool ok = h.platform.boxes.size() == 1 && h.platform.boxes[0].find(message) != std::string::npos;
        h.platform.boxes.clear();
        return ok;
    }
    bool quiet() {
        // The counterpart of reported: passes only when no report was made, and clears the list as
        // well.
        bool ok = h.platform.boxes.empty();
        h.platform.boxes.clear();
        return ok;
    }
    void add_picture(const std::string& name, const std::string& bytes) {
        // Writes the picture under data/ and mounts that folder, so the picture calls can find it
        // by name.
        h.dir.write("data/" + name, bytes);
        h.engine->resources.mount("data");
    }

    // A fresh harness for each test, so pages, files and reports never carry over between tests.
    ScriptHarness h;
};

TEST_F(PageCalls, CreateSizesDepthsAndReports) {
    // A zero width is reported and raised to 1 while the height of 10 stands; with two arguments
    // the page is 32-bit.
    int32_t id = call("page_create", {0, 10});
    EXPECT_TRUE(reported(msg::kPageCreateZeroSize));
    ASSERT_NE(page(id), nullptr);
    EXPECT_EQ(page(id)->width, 1);
    EXPECT_EQ(page(id)->height, 10);
    EXPECT_EQ(page(id)->bits_per_pixel, 32);

    // A third argument of 0 asks for an 8-bit page, whose palette is a grey ramp: entry 200 holds
    // 200, checked here in its second byte.
    int32_t grey = call("page_create", {5, 5, 0});
    EXPECT_TRUE(quiet());
    ASSERT_TRUE(page(grey)->is_8bit);
    EXPECT_EQ(page(grey)->palette[200 * 4 + 1], 200);

    // The height of -3 is reported like a zero size; the 8-bit alpha page made with it ends up 1
    // row high, and get_alfapage returns its id.
    int32_t with_alpha = call("page_create_withalfa", {4, -3});
    EXPECT_TRUE(reported(msg::kPageCreateAlfaZeroSize));
    Page* p = page(with_alpha);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->owns_alpha);
    ASSERT_NE(page(int32_t(p->alpha)), nullptr);
    EXPECT_TRUE(page(int32_t(p->alpha))->is_8bit);
    EXPECT_EQ(page(int32_t(p->alpha))->height, 1);
    EXPECT_EQ(call("get_alfapage", {with_alpha}), int32_t(p->alpha));

    // On a live page the queries return its size. On an unknown id or 0 they return 0 and each
    // makes its own report, except page_exist, which answers 0 without one.
    EXPECT_EQ(call("page_len_x", {id}), 1);
    EXPECT_EQ(call("page_len_y", {id}), 10);
    EXPECT_EQ(call("page_exist", {id}), 1);
    EXPECT_EQ(call("page_exist", {12345}), 0);
    EXPECT_EQ(call("page_len_x", {12345}), 0);
    EXPECT_TRUE(reported(msg::kPageLenXNoPage));
    EXPECT_EQ(call("page_len_y", {0}), 0);
    EXPECT_TRUE(reported(msg::kPageLenYNoPage));
    EXPECT_EQ(call("get_alfapage", {0}), 0);
    EXPECT_TRUE(reported(msg::kGetAlfapageNoPage));
}

TEST_F(PageCalls, ReleaseTakesOwnedAlphaAndRefusesDeadHandles) {
    int32_t id = call("page_create_withalfa", {3, 3});
    int32_t alpha = int32_t(page(id)->alpha);
    // The alpha page was created with the page, so releasing the page frees it too, without a
    // report.
    call("page_release", {id});
    EXPECT_TRUE(quiet());
    EXPECT_EQ(page(id), nullptr);
    EXPECT_EQ(page(alpha), nullptr);
    // The released id is now dead, so a second release is refused and reported.
    call("page_release", {id});
    EXPECT_TRUE(reported(msg::kPageReleaseNoPage));

    // A borrowed alpha page survives its page.
    int32_t a = call("page_create", {3, 3});
    int32_t mask = call("page_create", {3, 3, 0});
    // The mask is attached rather than created with the page, so the page does not own it and it
    // outlives page_release.
    call("page_set_antidata", {a, mask});
    call("page_release", {a});
    EXPECT_NE(page(mask), nullptr);
    EXPECT_TRUE(quiet());
}

TEST_F(PageCalls, AlphaLinksAreChecked) {
    int32_t id = call("page_create_withalfa", {6, 4});
    int32_t owned = int32_t(page(id)->alpha);
    int32_t colour = call("page_create", {6, 4});
    int32_t narrow = call("page_create", {5, 4, 0});
    int32_t fitting = call("page_create", {6, 4, 0});

    struct Case {
        std::vector<Arg> args;
        const char* message;
    } refused[] = {
        {{999, fitting}, msg::kSetAntidataNoParent},
        {{id, 999}, msg::kSetAntidataNoAlfa},
        {{id, colour}, msg::kSetAntidataNot8Bit},
        {{id, narrow}, msg::kSetAntidataSize},
    };
    // Each refused link has its own message and leaves the owned alpha page in place: an unknown
    // parent, an unknown alpha id, a 32-bit alpha page, and a 5-wide alpha page for a 6-wide page.
    for (const Case& c : refused) {
        call("page_set_antidata", c.args);
        EXPECT_TRUE(reported(c.message)) << c.message;
        EXPECT_EQ(page(id)->alpha, PageId(owned)); // the old alpha page stays
    }
    // Setting the same alpha page again keeps it alive.
    call("page_set_antidata", {id, owned});
    EXPECT_NE(page(owned), nullptr);
    // A new alpha page replaces (and frees) the owned one.
    call("page_set_antidata", {id, fitting});
    EXPECT_TRUE(quiet());
    EXPECT_EQ(page(owned), nullptr);
    EXPECT_EQ(call("get_alfapage", {id}), fitting);
    // After the replacement the link is borrowed, so fitting no longer goes with the page.
    EXPECT_FALSE(page(id)->owns_alpha);
    // Id 0 unlinks the alpha page; the borrowed page fitting stays alive.
    call("page_set_antidata", {id, 0});
    EXPECT_EQ(call("get_alfapage", {id}), 0);
    EXPECT_NE(page(fitting), nullptr);
}

TEST_F(PageCalls, DrawModeIsForColourPagesOnly) {
    int32_t id = call("page_create", {2, 2});
    int32_t grey = call("page_create", {2, 2, 0});
    call("page_drawmode", {id, 3});
    EXPECT_EQ(page(id)->draw_mode, 3);
    // On an 8-bit page the mode is refused and reported, and the default 0 stays.
    call("page_drawmode", {grey, 3});
    EXPECT_TRUE(reported(msg::kPageDrawmode8Bit));
    EXPECT_EQ(page(grey)->draw_mode, 0);
    call("page_drawmode", {4321, 1});
    EXPECT_TRUE(reported(msg::kPageDrawmodeNoPage));
}

TEST_F(PageCalls, ColourValues) {
    // Each channel is clamped to 0..255 before packing, red lowest: 300 becomes 255, -5 becomes 0,
    // and 16 lands in the third byte as 16 * 65536.
    EXPECT_EQ(call("rgb", {300, -5, 16}), 255 + 16 * 65536);
    EXPECT_EQ(call("rgb", {1, 2, 3}), 1 + 2 * 256 + 3 * 65536);
    EXPECT_EQ(uint32_t(call("rgba", {1, 2, 3, 200})), 1u + 2 * 256 + 3 * 65536 + 200u * 16777216);
    // Alpha 999 clamps to 255 in the top byte; results are compared as unsigned because that byte
    // sets the sign bit of the int32 result.
    EXPECT_EQ(uint32_t(call("rgba", {0, 0, 0, 999})), 255u << 24);
}

TEST_F(PageCalls, PicturesFromFiles) {
    // The companion of bg is the 8-bit file bg_.rc8, named with a trailing underscore; nocomp has
    // none.
    add_picture("bg.rct", make_rct(5, 3, [](int x, int y) { return uint32_t(x * 40 + y); }));
    add_picture("bg_.rc8", make_rc8(5, 3, [](int x, int) { return uint8_t(x * 50); }));
    add_picture("nocomp.rct", make_rct(2, 2, [](int, int) { return 7u; }));

    EXPECT_EQ(call("pic_exist", {"bg"}), 1);
    EXPECT_EQ(call("pic_exist", {"nothing"}), 0);
    EXPECT_EQ(call("pic_len_x", {"bg"}), 5);
    // A name given with an extension still finds bg, so the extension does not stop the lookup.
    EXPECT_EQ(call("pic_len_y", {"bg.png"}), 3);
    EXPECT_TRUE(quiet());

    int32_t id = call("page_create_file", {"bg"});
    EXPECT_EQ(page(id)->width, 5);
    // Blue byte of pixel (4, 1): 4 * 40 + 1 = 161, so rows and four-byte pixels line up with the
    // file.
    EXPECT_EQ(page(id)->row(1)[4 * 4], 4 * 40 + 1);

    // A missing picture is reported by name and still yields a page 1 pixel wide: 8-bit when the
    // name ends in an underscore, as companion names do, 32-bit otherwise.
    int32_t missing = call("page_create_file", {"gone_"});
    EXPECT_TRUE(reported("gone_"));
    EXPECT_TRUE(page(missing)->is_8bit);
    EXPECT_EQ(page(missing)->width, 1);
    int32_t missing32 = call("page_create_file", {"gone"});
    // Only the depth matters here, so the report for gone is dropped directly.
    h.platform.boxes.clear();
    EXPECT_EQ(page(missing32)->bits_per_pixel, 32);

    // With its companion as owned alpha page; without one, a cleared alpha page of its size.
    int32_t both = call("page_create_file_withalfa", {"bg"});
    ASSERT_NE(page(int32_t(page(both)->alpha)), nullptr);
    EXPECT_TRUE(page(both)->owns_alpha);
    // Companion column 2 holds 2 * 50 = 100.
    EXPECT_EQ(page(int32_t(page(both)->alpha))->row(0)[2], 100);
    int32_t plain = call("page_create_file_withalfa", {"nocomp"});
    const Page* cleared = page(int32_t(page(plain)->alpha));
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->width, 2);
    EXPECT_EQ(cleared->row(1)[1], 0);
    int32_t gone = call("page_create_file_withalfa", {"gone"});
    // A missing file is reported under the call's name and the page gets no alpha page at all.
    EXPECT_TRUE(reported("page_create_file_withalfa"));
    EXPECT_EQ(page(gone)->alpha, kNoPage);
}

TEST_F(PageCalls, PictureSizeOfMissingPictures) {
    // In distribution mode both size queries of a missing picture answer 1 and stay silent.
    h.engine->resource_mode = ResourceMode::Distribution;
    h.engine->diag.set_distribution_mode(true);
    EXPECT_EQ(call("pic_len_x", {"nowhere"}), 1);
    EXPECT_EQ(call("pic_len_y", {"nowhere"}), 1);
    EXPECT_TRUE(quiet());
}

TEST_F(PageCalls, PictureSizeOfMissingPicturesInDevelopmentAsksUntilCancelled) {
    // Retry looks again; the unattended platform gives up after ten identical answers.
    EXPECT_FALSE(run_call(h, "pic_len_x", {"nowhere"}));
    // The run does not complete: it ends with exit code -1, and the last report names the call.
    EXPECT_EQ(h.exit_code, -1);
    ASSERT_FALSE(h.platform.boxes.empty());
    EXPECT_NE(h.platform.boxes.back().find("pic_len_x"), std::string::npos);
}

TEST_F(PageCalls, UnpackDrawsThroughTheCompanion) {
    // Picture: colour (x * 40 + y) in blue; companion transparency 0, 50, 100, 150, 200 by column.
    add_picture("bg.rct", make_rct(5, 3, [](int x, int y) { return uint32_t(x * 40 + y); }));
    add_picture("bg_.rc8", make_rc8(5, 3, [](int x, int) { return uint8_t(x * 50); }));
    add_picture("flat.rct", make_rct(2, 2, [](int, int) { return 0x0A0B0Cu; }));
    int32_t target = call("page_create_withalfa", {6, 6});
    Page* t = page(target);
    // Both the page and its alpha page are filled with known values, 90 and 200, so each blended
    // byte can be computed.
    for (size_t i = 0; i < t->byte_size(); ++i) t->pixels()[i] = 90;
    Page* ta = page(int32_t(t->alpha));
    for (size_t i = 0; i < ta->byte_size(); ++i) ta->pixels()[i] = 200;

    // Placed at (2, 1), the 5 x 3 picture overhangs the 6-wide page by one column.
    call("pic_unpack", {target, "bg", 2, 1});
    EXPECT_TRUE(quiet());
    // Inside the page: columns 0..3 of the picture at x 2..5; rows 0..2 at y 1..3.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* d = t->row(y + 1) + (x + 2) * 4;
            uint32_t a = uint32_t(x * 50), s_blue = uint32_t(x * 40 + y);
            // Companion value a weights the page by a + 1 and the picture by 256 - a, over 256; a
            // of 0 takes the picture as is. For x 1, y 0: a is 50, and (90 * 51 + 40 * 206) >> 8 =
            // 50.
            uint32_t expect_blue = a == 0 ? s_blue : (90 * (a + 1) + s_blue * (256 - a)) >> 8;
            // The picture's green is 0, so only the page's share remains: for a of 50, (90 * 51)
            // >> 8 = 17.
            uint32_t expect_other = a == 0 ? 0 : (90 * (a + 1)) >> 8;
            ASSERT_EQ(d[0], expect_blue) << x << "," << y;
            ASSERT_EQ(d[1], expect_other) << x << "," << y;
            // The page's alpha is scaled the same way with no picture term: 200 at a of 50 becomes
            // 39.
            ASSERT_EQ(ta->row(y + 1)[x + 2], (200 * (a + 1)) >> 8);
        }
    EXPECT_EQ(t->row(0)[2 * 4], 90); // outside untouched
    EXPECT_EQ(t->row(4)[2 * 4], 90);

    // Without a companion: a plain copy of all four bytes.
    call("pic_unpack", {target, "flat"});
    // The flat colour's top byte 0x0A lands in byte 2 of pixel (1, 1), drawn from (0, 0) by
    // default, and byte 3 is 0.
    EXPECT_EQ(t->row(1)[1 * 4 + 2], 0x0A);
    EXPECT_EQ(t->row(1)[1 * 4 + 3], 0);

    int32_t grey = call("page_create", {4, 4, 0});
    // An 8-bit target is refused, and a missing picture is reported under the call's name.
    call("pic_unpack", {grey, "bg"});
    EXPECT_TRUE(reported("8bit"));
    call("pic_unpack", {grey, "nothing"});
    EXPECT_TRUE(reported("pic_unpack"));
    call("pic_unpack", {777, "bg"});
    EXPECT_TRUE(reported(msg::kPicUnpackNoPage));
    // Whatever it used, the picture cache still holds and the page list has no strays.
    size_t count = h.engine->graphics.pages.count();
    // Drawn wholly off the page, the call must still give back every page it took, so the count
    // stays the same.
    call("pic_unpack", {target, "bg", -100, -100});
    EXPECT_EQ(h.engine->graphics.pages.count(), count);
}

TEST_F(PageCalls, UnpackTakesWhatACompanionOfAnotherSizeDoesNotReachAsOpaque) {
    // A 4 x 2 picture with a 2 x 1 companion that is fully transparent: only its corner is kept.
    add_picture("ev.rct", make_rct(4, 2, [](int, int) { return 0x000000FFu; })); // blue 255
    add_picture("ev_.rc8", make_rc8(2, 1, [](int, int) { return uint8_t(255); }));
    int32_t target = call("page_create", {4, 2});
    Page* t = page(target);
    for (size_t i = 0; i < t->byte_size(); ++i) t->pixels()[i] = 7;
    call("pic_unpack", {target, "ev"});
    EXPECT_TRUE(quiet());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Where the companion reaches, 255 hides the picture and the page keeps 7; everywhere
            // else the picture is opaque blue 255.
            bool transparent = y == 0 && x < 2;
            EXPECT_EQ(t->row(y)[x * 4], transparent ? 7 : 255) << x << "," << y;
        }
    size_t count = h.engine->graphics.pages.count(); // the page, and the cache's copies
    call("pic_unpack", {target, "ev"});
    EXPECT_EQ(h.engine->graphics.pages.count(), count); // the fitted companion is gone again
}

TEST_F(PageCalls, UnpackSurvivesACacheTooSmallForPictureAndCompanion) {
    add_picture("bg.rct", make_rct(5, 3, [](int x, int) { return uint32_t(x * 40); }));
    add_picture("bg_.rc8", make_rc8(5, 3, [](int, int) { return uint8_t(0); }));
    // Room for the companion alone: storing it pushes out the picture, which pic_unpack had
    // just taken from the cache.
    h.engine->graphics.pictures.cache().set_capacity(1700);
    int32_t target = call("page_create", {5, 3});
    call("page_create_file", {"bg"}); // now cached
    size_t count = h.engine->graphics.pages.count();
    call("pic_unpack", {target, "bg"});
    EXPECT_TRUE(quiet());
    // Blue of pixel (4, 2) is 4 * 40 = 160 and the companion is all 0, so the picture is drawn as
    // is even though it left the cache.
    EXPECT_EQ(page(target)->row(2)[4 * 4], 160); // drawn fully opaque
    EXPECT_EQ(h.engine->graphics.pages.count(), count); // one cached picture out, one in
}

TEST_F(PageCalls, CacheSaveWritesAnRctIntoTheCacheFolder) {
    int32_t id = call("page_create", {9, 7});
    Page* p = page(id);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            uint8_t* px = p->row(y) + x * 4;
            px[0] = uint8_t(x * 20);
            px[1] = uint8_t(y * 30);
            px[2] = uint8_t(x ^ y);
            px[3] = 77; // not written: pictures carry three bytes
        }
    // Written into the pic_cache folder as saved.rct.
    call("pic_cache_save", {id, "saved"});
    EXPECT_TRUE(quiet());
    EXPECT_FALSE(h.dir.read("pic_cache/saved.rct").empty());
    // Mounted again: found by name at once, with the same colours and fourth byte 0.
    int32_t back = call("page_create_file", {"saved"});
    EXPECT_TRUE(quiet());
    Page* b = page(back);
    ASSERT_EQ(b->width, 9);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            for (int i = 0; i < 4; ++i) ASSERT_EQ(b->row(y)[x * 4 + i], i == 3 ? 0 : p->row(y)[x * 4 + i]);

    // Names with a parent step, either kind of slash, or no text at all are refused and reported,
    // and no escape.rct appears in the folder.
    for (const char* bad : {"../escape", "sub\\x", "a/b", "", ".."}) {
        call("pic_cache_save", {id, bad});
        EXPECT_TRUE(reported("pic_cache_save")) << bad;
    }
    EXPECT_TRUE(h.dir.read("escape.rct").empty());
    // An 8-bit page cannot be saved, and an unknown id is reported separately.
    call("pic_cache_save", {call("page_create", {2, 2, 0}), "eight"});
    EXPECT_TRUE(reported(msg::kPicCacheSave8Bit));
    call("pic_cache_save", {4444, "x"});
    EXPECT_TRUE(reported(msg::kPicCacheSaveNoPage));
}

} // namespace
} // namespace tavrin::test
