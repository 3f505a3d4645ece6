// The save system calls run against a real engine: thumbnails and their filter, comments and
// dates of slot files, copies.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/file_system.h"
#include "save/saves.h"
#include "save/thumbnail.h"
#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

// The fixture runs system calls directly on a harness engine, with the game state reset and saving
// switched on before each test.
struct SaveCalls : ::testing::Test {
    test::ScriptHarness h;
    Engine& e = *h.engine;
    ScriptEngine& vm = e.script;

    void SetUp() override {
        e.saves.choose_save_folder();
        vm.game_reset();
        e.saves.on_game_reset();
        e.saves.saving_enabled = true;
    }

    // Runs a system call with these arguments (first argument first) and returns its result.
    Value call(std::string_view name, std::vector<Value> args) {
        // Pushing from the last argument down leaves the first argument on top of thread 0's
        // stack.
        ScriptThread& t = *vm.find_thread(0);
        for (size_t k = args.size(); k-- > 0;) vm.push(t, args[k]);
        SysCallContext context(e, vm, t, static_cast<int>(args.size()), false);
        const SysCall* sc = vm.find_syscall(syscall_hash(name));
        EXPECT_NE(sc, nullptr) << name;
        sc->handler(context);
        // The handler leaves its result on top of the stack. It is retained before the pops so the
        // caller holds its own reference, and the stack is then cut back to a single entry.
        Value result = t.stack[t.top() - 1];
        vm.heap.retain(result);
        while (t.top() > 1) vm.pop(t);
        return result;
    }
    int32_t call_int(std::string_view name, std::vector<Value> args) { return call(name, std::move(args)).as_int(); }
    std::string call_text(std::string_view name, std::vector<Value> args) {
        Value v = call(name, std::move(args));
        // call_text copies the text out before releasing the reference that call took.
        std::string text(vm.heap.text(v.payload));
        vm.heap.release(v);
        return text;
    }
    Value text(std::string_view s) { return vm.heap.string_value(s); }
    static Value i(int32_t v) { return Value::of_int(v); }

    Page& page(int32_t w, int32_t h, int32_t bpp = 32) { return *e.graphics.create_page(w, h, bpp); }
    std::string slot(int n) { return e.saves.slot_path(n); }
};

// Each channel of a pixel a different function of its position, so a wrong sample shows.
void paint(Page& p) {
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            uint8_t* q = p.row(y) + x * 4;
            q[0] = static_cast<uint8_t>(x * 7 + y);
            q[1] = static_cast<uint8_t>(y * 5 + 3);
            q[2] = static_cast<uint8_t>((x * y) & 0xFF);
            q[3] = 0x99;
        }
}

// The filter as its definition reads, for one target pixel and channel.
int expected_channel(const Page& src, int sx, int sy, int sw, int sh, int w, int h, int j, int i, int c) {
    // Each target cell covers sw / w by sh / h source pixels, starting at sx + j * sw / w. Four
    // points at fifths of the cell are averaged with a shift by 2. For 53 x 31 into 7 x 5, dx = 7
    // and dy = 6, so the columns are 1, 2, 4, 5 and the rows 1, 3, 4, 2 inside each cell.
    int dx = sw / w, dy = sh / h;
    int ox = sx + j * sw / w, oy = sy + i * sh / h;
    const int rows[4] = {dy / 5, 3 * dy / 5, 4 * dy / 5, 2 * dy / 5};
    const int cols[4] = {dx / 5, 2 * dx / 5, 3 * dx / 5, 4 * dx / 5};
    int sum = 0;
    for (int k = 0; k < 4; ++k) sum += src.row(oy + rows[k])[(ox + cols[k]) * 4 + c];
    return sum >> 2;
}

TEST_F(SaveCalls, MakeThumbnailSamplesFourSpreadPixelsPerCell) {
    Page& src = page(53, 31);
    paint(src);
    Page& dst = page(20, 20);
    struct Case {
        int sx, sy, sw, sh, dx, dy, w, h;
    };
    // The last case writes a 10 x 10 thumbnail at (15, 15) on the 20 x 20 page. Only its first 5
    // rows and columns land there; the rest is clipped.
    constexpr Case cases[] = {{0, 0, 53, 31, 0, 0, 7, 5}, {4, 3, 40, 25, 2, 1, 13, 9}, {0, 0, 53, 31, 15, 15, 10, 10}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.w);
        call("make_thumbnail", {i(static_cast<int32_t>(src.id)), i(k.sx), i(k.sy), i(k.sw), i(k.sh),
                                i(static_cast<int32_t>(dst.id)), i(k.dx), i(k.dy), i(k.w), i(k.h)});
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                if (k.dx + x >= dst.width || k.dy + y >= dst.height) continue; // clipped away
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(dst.row(k.dy + y)[(k.dx + x) * 4 + c],
                              expected_channel(src, k.sx, k.sy, k.sw, k.sh, k.w, k.h, x, y, c))
                        << x << "," << y << " channel " << c;
            }
    }
    // Valid calls show no message box.
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(SaveCalls, MakeThumbnailWantsTwoLive32BitPages) {
    Page& src = page(8, 8);
    Page& grey = page(8, 8, 8);
    // A target page of 8 bits per pixel and a page number with no page each give one message box,
    // naming the depth and the missing page in that order.
    call("make_thumbnail", {i(static_cast<int32_t>(src.id)), i(0), i(0), i(8), i(8), i(static_cast<int32_t>(grey.id)),
                            i(0), i(0), i(4), i(4)});
    call("make_thumbnail", {i(12345), i(0), i(0), i(8), i(8), i(static_cast<int32_t>(src.id)), i(0), i(0), i(4), i(4)});
    ASSERT_EQ(h.platform.boxes.size(), 2u);
    EXPECT_NE(h.platform.boxes[0].find(msg::kMakeThumbnailDepth), std::string::npos);
    EXPECT_NE(h.platform.boxes[1].find(msg::kMakeThumbnailNoPage), std::string::npos);
}

TEST_F(SaveCalls, TheThumbnailGoesIntoTheSaveAndComesBackOnAPage) {
    Page& screen = page(64, 48);
    paint(screen);
    call("save_thumbnail_make", {i(16), i(12), i(static_cast<int32_t>(screen.id))});
    ASSERT_EQ(e.saves.thumbnail.width, 16);
    Thumbnail expected = make_thumbnail_of(screen, 16, 12);
    EXPECT_EQ(e.saves.thumbnail.pixels, expected.pixels);
    call("save", {i(6)});

    Page& target = page(30, 30);
    // Loading slot 6's thumbnail at (2, 3) puts its pixel (7, 5) at page pixel (9, 8).
    EXPECT_EQ(call_int("save_thumbnail_load", {i(6), i(static_cast<int32_t>(target.id)), i(2), i(3)}), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(target.row(3 + 5)[(2 + 7) * 4 + c], expected.pixels[(5 * 16 + 7) * 4 + c]);
    // Drawing at x = -4 clips the first four thumbnail columns. Page pixel (0, 20) therefore holds
    // thumbnail pixel (4, 0), which starts at byte 4 * 4.
    EXPECT_EQ(call_int("save_thumbnail_draw", {i(static_cast<int32_t>(target.id)), i(-4), i(20)}), 0);
    EXPECT_EQ(target.row(20)[0], expected.pixels[4 * 4]);

    // No thumbnail: 0 x 0 frees it, and the next save has none.
    call("save_thumbnail_make", {i(0), i(0)});
    EXPECT_TRUE(e.saves.thumbnail.empty());
    EXPECT_EQ(call_int("save_thumbnail_draw", {i(static_cast<int32_t>(target.id)), i(0), i(0)}), -1);
    call("save", {i(7)});
    // The call gives -1 both for a save with no thumbnail and for slot 8, which was never saved.
    EXPECT_EQ(call_int("save_thumbnail_load", {i(7), i(static_cast<int32_t>(target.id)), i(0), i(0)}), -1);
    EXPECT_EQ(call_int("save_thumbnail_load", {i(8), i(static_cast<int32_t>(target.id)), i(0), i(0)}), -1);
}

TEST_F(SaveCalls, CommentsAndCopiesKeepTheDateOfTheSave) {
    std::string comment = "the comment";
    e.saves.save_point(&comment, nullptr);
    call("save", {i(1)});
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0. mktime reads the fields as local time and works
    // out daylight saving itself. Seconds times 10'000'000 give the 100-nanosecond units the file
    // system calls use.
    when.tm_year = 115;
    when.tm_mon = 6;
    when.tm_mday = 2;
    when.tm_min = 23;
    when.tm_sec = 45;
    when.tm_isdst = -1;
    int64_t time = static_cast<int64_t>(std::mktime(&when)) * 10'000'000;
    ASSERT_TRUE(fs::set_modification_time_100ns(slot(1), time));
    // save_date$ formats the file's modification time as a two-digit year, month and day, then
    // hours, minutes and seconds.
    EXPECT_EQ(call_text("save_date$", {i(1)}), "15/07/02 00:23:45");

    call("save_set_comment", {i(1), text("another comment")});
    EXPECT_EQ(call_text("save_comment$", {i(1)}), "another comment");
    // Rewriting the comment keeps the file's modification time.
    EXPECT_EQ(call_text("save_date$", {i(1)}), "15/07/02 00:23:45");

    EXPECT_EQ(call_int("save_copy", {i(1), i(2)}), -1);
    EXPECT_EQ(call_text("save_comment$", {i(2)}), "another comment");
    // The copy carries both the comment and the modification time of slot 1.
    EXPECT_EQ(fs::modification_time_100ns(slot(2)), time);
    // A missing source leaves the destination as it was.
    call("save_copy", {i(50), i(2)});
    EXPECT_EQ(call_text("save_comment$", {i(2)}), "another comment");

    // Not a save file: no comment, no date, and set_comment leaves it alone.
    ASSERT_TRUE(fs::write_file_atomically(slot(3), std::string(600, 'x')));
    EXPECT_EQ(call_text("save_comment$", {i(3)}), "");
    EXPECT_EQ(call_text("save_date$", {i(3)}), "");
    call("save_set_comment", {i(3), text("no")});
    // A 600-byte file of 'x' is not a valid save, so the comment write leaves its bytes untouched.
    EXPECT_EQ(*fs::read_whole_file(slot(3)), std::string(600, 'x'));

    EXPECT_EQ(call_int("save_delete", {i(2)}), -1);
    EXPECT_FALSE(fs::is_regular_file(slot(2)));
}

TEST_F(SaveCalls, EnableAndDisableGiveThePreviousState) {
    // Each call answers the state from before it. SetUp switched saving on, so the first disable
    // gives 1 and the second gives 0. Snapshots start off, so their first disable gives 0.
    EXPECT_EQ(call_int("save_disable", {}), 1);
    EXPECT_EQ(call_int("save_disable", {}), 0);
    EXPECT_EQ(call_int("save_enable", {}), 0);
    EXPECT_TRUE(e.saves.saving_enabled);
    EXPECT_EQ(call_int("snapshot_disable", {}), 0);
    call("snapshot_enable", {});
    EXPECT_EQ(call_int("snapshot_disable", {}), 1);
}

} // namespace
} // namespace tavrin
