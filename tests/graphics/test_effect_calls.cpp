// The effect system calls run from scripts: their reports for missing pages, wrong depths and
// short tables (a report, nothing changed, no crash), what they draw, their use of the script
// generator, and the dirty marking of what they change.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/graphics.h"
#include "script/syscall_test_util.h"

namespace tavrin::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Every test gets a fresh ScriptHarness; pages come from the engine's graphics, and reports are
// read back from the boxes the harness platform collects.
class EffectCalls : public ::testing::Test {
protected:
    ScriptHarness h;

    // The page is created and owned by the engine's graphics; the test only holds a reference, 32
    // bits per pixel unless told otherwise.
    Page& page(int32_t w, int32_t hgt, int32_t bpp = 32) { return *h.engine->graphics.create_page(w, hgt, bpp); }
    static int32_t id(const Page& p) { return static_cast<int32_t>(p.id); }
    // A full copy of the pixel bytes, used to compare a page before and after a call.
    static Bytes all(const Page& p) { return Bytes(p.pixels(), p.pixels() + p.byte_size()); }
    static void noise(Page& p, uint32_t seed) {
        // Deterministic filler: byte i is (i * 2654435761 + seed) >> 13, truncated to 8 bits; for
        // i = 1 and seed 0 that is 324027, whose low byte is 187.
        for (size_t i = 0; i < p.byte_size(); ++i) p.pixels()[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
    }

    // A "#name" int array of `size` elements, element i = value(i), kept across the harness's reset.
    void make_array(std::string_view name, int32_t size, int32_t (*value)(int32_t)) {
        // The value names the array by the hash of its name in persistent scope. Elements are
        // stored as the uint32 bit pattern, so negative values survive as such.
        ScriptHeap& heap = h.vm().heap;
        Value v{var_hash(name), kTypeIntArray, kScopePersistent, heap.new_array(kTypeIntArray, 1, 1, size)};
        for (int32_t i = 0; i < size; ++i) heap.array(v.payload).elements[static_cast<size_t>(i)] = static_cast<uint32_t>(value(i));
        // Retained and entered into the persistent records so that a Load of the same hash and
        // scope in call_with_array finds it.
        heap.retain(v);
        h.vm().persistent.records().push_back(v);
    }

    // "name(args)" where the argument at `array_at` is the array "#name" (others as given).
    void call_with_array(std::string_view name, std::vector<Arg> args, size_t array_at, std::string_view array) {
        CodeBuilder b;
        b.function(fn("main"));
        // Arguments are pushed from last to first, so the first argument is the last one pushed.
        for (size_t k = args.size(); k-- > 0;) {
            if (k == array_at) {
                // At the array's position a Load of "#name" from persistent scope is emitted
                // instead of an integer, so the call receives the array itself.
                b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopePersistent, kTypeIntArray), var_hash(array));
            } else {
                b.push_int(args[k].i);
            }
        }
        sys(b, name, static_cast<uint16_t>(args.size()), true);
        b.op(Op::Return);
        h.add_object("t", b);
        // The run must end in kYieldMainFreed; the name is streamed so a failure shows which call
        // it was.
        EXPECT_EQ(h.run("t", fn("main")), kYieldMainFreed) << name;
    }

    // EXPECT rather than ASSERT, so a failing call still lets the later checks report.
    void call(std::string_view name, std::vector<Arg> args) { EXPECT_TRUE(run_call(h, name, args)) << name; }

    // The one box the last call showed.
    std::string box() {
        // Exactly one box is expected. The list is cleared so the next call's report is judged
        // alone, and an empty list yields "" so the search fails instead of reading past the end.
        EXPECT_EQ(h.platform.boxes.size(), 1u);
        std::string b = h.platform.boxes.empty() ? "" : h.platform.boxes.back();
        h.platform.boxes.clear();
        return b;
    }
    // The expected UTF-8 text is passed through sj before the substring search.
    bool reported(std::string_view utf8) { return box().find(sj(utf8)) != std::string::npos; }
};

// Each case must show exactly its own message, leave "@r" at 0 and leave all three pages byte for
// byte as they were. X is an id no page in this test was given, and the 8-bit grey page is passed
// wherever a call wants a 32-bit page or an 8-bit one. Where a table belongs, the plain integer 0
// is passed, so those cases end in the short-table report.
TEST_F(EffectCalls, MissingPagesAndWrongDepthsAreReportedAndChangeNothing) {
    Page& a = page(8, 8);
    Page& b = page(8, 8);
    Page& grey = page(8, 8, 8);
    noise(a, 1), noise(b, 2), noise(grey, 3);
    const int32_t A = id(a), B = id(b), G = id(grey), X = 999999;
    const float one = 1.0f, zero = 0.0f;
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    } const cases[] = {
        {"grp_modify_copy", {X, 0, 0, 4, 4, B, 0, 0, 4, 4, zero, one, one}, "grp_modify_copy : 転送元ページが存在しません"},
        {"grp_modify_copy", {A, 0, 0, 4, 4, X, 0, 0, 4, 4, zero, one, one}, "grp_modify_copy : 転送先ページが存在しません"},
        {"grp_modcopy", {X, 0, 0, 4, 4, B, 0, 0, 8, 8}, "grp_modcopy : 転送元ページが存在しません"},
        {"grp_modcopy", {A, 0, 0, 4, 4, X, 0, 0, 8, 8}, "grp_modcopy : 転送先ページが存在しません"},
        {"make_mosaic", {X, 0, 0, 4, 4, B, 0, 0, 2}, "make_mosaic : 転送元ページが存在しません"},
        {"make_mosaic", {A, 0, 0, 4, 4, X, 0, 0, 2}, "make_mosaic : 転送先ページが存在しません"},
        {"make_mosaic", {G, 0, 0, 4, 4, B, 0, 0, 2}, "make_mosaic : 8Bitには対応していません"},
        {"make_mosaic", {A, 0, 0, 4, 4, G, 0, 0, 2}, "make_mosaic : 8Bitには対応していません"},
        {"grp_sepia", {X, 0, 0, 4, 4, 0, 0xFFFFFF}, "grp_sepia : ページが存在しません"},
        {"grp_overlayboxfill", {X, 0, 0, 4, 4, 0x808080}, "grp_mulboxfill : ページが存在しません"},
        {"grp_overlayboxfill", {G, 0, 0, 4, 4, 0x808080}, "grp_mulboxfill : 256色には対応していません。"},
        {"make_alfa_table", {X, G, 0}, "make_alfa_table : 転送元ページが存在しません"},
        {"make_alfa_table", {G, X, 0}, "make_alfa_table : 転送先ページが存在しません"},
        {"make_alfa_table", {A, G, 0}, "make_alfa_table : 転送元αのページが８ビットでは有りません"},
        {"make_alfa_table", {G, B, 0}, "make_alfa_table : 転送先αのページが８ビットでは有りません"},
        {"make_alfa_table", {G, G, 0}, "make_alfa_table : 配列の要素が不足しています。"},
        {"grp_alfa_tabled_copy", {X, 0, 0, 4, 4, B, 0, 0, G, 0}, "grp_alfa_tabled_copy : 転送元ページが存在しません"},
        {"grp_alfa_tabled_copy", {A, 0, 0, 4, 4, X, 0, 0, G, 0}, "grp_alfa_tabled_copy : 転送先ページが存在しません"},
        {"grp_alfa_tabled_copy", {A, 0, 0, 4, 4, B, 0, 0, X, 0}, "grp_alfa_tabled_copy : αのベースページが存在しません"},
        {"grp_alfa_tabled_copy", {A, 0, 0, 4, 4, B, 0, 0, A, 0}, "grp_alfa_tabled_copy : αのページが８ビットでは有りません"},
        {"grp_alfa_tabled_copy", {A, 0, 0, 4, 4, G, 0, 0, G, 0}, "grp_alfa_tabled_copy : 24Bit->8Bitのコピーです"},
        {"grp_alfa_tabled_copy", {A, 0, 0, 4, 4, B, 0, 0, G, 0}, "grp_alfa_tabled_copy : 配列の要素が不足しています。"},
        {"fuchidori_copy", {X, B, G, 0, 0, 0}, "fuchidori_copy : 転送元ページが存在しません"},
        {"fuchidori_copy", {A, X, G, 0, 0, 0}, "fuchidori_copy : 転送先ページが存在しません"},
        {"fuchidori_copy", {A, B, X, 0, 0, 0}, "fuchidori_copy : αテーブルページが存在しません"},
        {"fuchidori_copy", {A, B, A, 0, 0, 0}, "fuchidori_copy : αテーブルページが８ビットでは有りません"},
        {"fuchidori_copy", {G, B, G, 0, 0, 0}, "fuchidori_copy : 8bitには対応していません"},
        {"fuchidori_copy", {A, G, G, 0, 0, 0}, "fuchidori_copy : 8bitには対応していません"},
        {"fuchidori_copy", {A, B, G, 0, 0, 0}, "fuchidori_copy : 配列の要素が不足しています。"},
    };
    // Snapshots are taken once, so a case that wrote anything fails its own check and every case
    // after it.
    const Bytes before_a = all(a), before_b = all(b), before_g = all(grey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        call(c.name, c.args);
        EXPECT_TRUE(reported(c.message));
        EXPECT_EQ(h.global_int("@r"), 0);
        EXPECT_EQ(all(a), before_a);
        EXPECT_EQ(all(b), before_b);
        EXPECT_EQ(all(grey), before_g);
    }
}

// The table is indexed by source byte and needs 256 entries, so 255 is one short.
TEST_F(EffectCalls, ShortOrWrongTablesAreReported) {
    Page& src = page(4, 4, 8);
    Page& dst = page(4, 4, 8);
    noise(src, 4);
    noise(dst, 5);
    const Bytes before = all(dst);
    make_array("#short", 255, [](int32_t i) { return i; });
    call_with_array("make_alfa_table", {id(src), id(dst), 0}, 2, "#short");
    EXPECT_TRUE(reported("make_alfa_table : 配列の要素が不足しています。"));
    EXPECT_EQ(all(dst), before);
    // 256 elements are enough; values are clamped to 0..255.
    make_array("#t", 256, [](int32_t i) { return i < 128 ? -5 : 1000; });
    call_with_array("make_alfa_table", {id(src), id(dst), 0}, 2, "#t");
    EXPECT_TRUE(h.platform.boxes.empty());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.row(y)[x], src.row(y)[x] < 128 ? 0 : 255);
}

TEST_F(EffectCalls, ModifyCopyDrawsAndMarksTheScreen) {
    // The screen page must exist before its id can be looked up.
    h.engine->sprites.ensure_screen();
    Page& screen = *h.engine->graphics.find_page(h.engine->sprites.screen());
    Page& src = page(20, 20);
    noise(src, 6);
    // Drawing on the screen page marks the cells it changed: a 20 x 20 picture doubled in
    // the middle of cell (2, 1) of 40 x 54 cells.
    call("grp_modify_copy", {id(src), 0, 0, 20, 20, id(screen), 90, 60, 40, 40, 0.0f, 2.0f, 2.0f});
    EXPECT_TRUE(h.platform.boxes.empty());
    const RedrawGrid* grid = h.engine->sprites.grid_of(screen.id);
    ASSERT_NE(grid, nullptr);
    // Index row * columns + column: cell (2, 1) holds the drawn box, and cell (10, 5) lies outside
    // it and stays unmarked.
    EXPECT_EQ(grid->cells[static_cast<size_t>(1 * grid->columns + 2)], 1);
    EXPECT_EQ(grid->cells[static_cast<size_t>(5 * grid->columns + 10)], 0);
    bool drawn = false;
    // Row 80 from x = 91 to 128 lies inside the 90..129 by 60..99 destination box; at least one of
    // those pixels must hold a non-zero byte.
    for (int x = 91; x < 129; ++x) drawn |= std::memcmp(screen.row(80) + 4 * x, "\0\0\0\0", 4) != 0;
    EXPECT_TRUE(drawn);
}

// The same seed of 77 must give identical mosaics, and 78 a different one, showing the blocks
// depend on the VM's generator.
TEST_F(EffectCalls, MosaicUsesTheScriptGeneratorSoRunsRepeat) {
    Page& src = page(30, 20);
    noise(src, 7);
    Page& a = page(30, 20);
    Page& b = page(30, 20);
    h.vm().seed_random(77);
    call("make_mosaic", {id(src), 0, 0, 30, 20, id(a), 0, 0, 7});
    h.vm().seed_random(77);
    call("make_mosaic", {id(src), 0, 0, 30, 20, id(b), 0, 0, 7});
    EXPECT_EQ(all(a), all(b));
    h.vm().seed_random(78);
    call("make_mosaic", {id(src), 0, 0, 30, 20, id(b), 0, 0, 7});
    EXPECT_NE(all(a), all(b));
    EXPECT_TRUE(h.platform.boxes.empty());
}

// 2 x 2 stretched to 4 x 4 doubles each pixel. Destination alpha (1, 0) comes from source (0, 0) =
// 10, (2, 3) comes from (1, 1) = 40, and byte 8 of row 3 is pixel 2, copied from pixel 1 of source
// row 1.
TEST_F(EffectCalls, ModcopyStretchesAlphaPagesWithThePicture) {
    Page& src = page(2, 2);
    Page& src_alpha = page(2, 2, 8);
    src.alpha = src_alpha.id;
    noise(src, 8);
    src_alpha.row(0)[0] = 10, src_alpha.row(0)[1] = 20, src_alpha.row(1)[0] = 30, src_alpha.row(1)[1] = 40;
    Page& dst = page(4, 4);
    Page& dst_alpha = page(4, 4, 8);
    dst.alpha = dst_alpha.id;
    call("grp_modcopy", {id(src), 0, 0, 2, 2, id(dst), 0, 0, 4, 4});
    EXPECT_EQ(dst_alpha.row(0)[1], 10);
    EXPECT_EQ(dst_alpha.row(3)[2], 40);
    EXPECT_EQ(std::memcmp(dst.row(3) + 8, src.row(1) + 4, 4), 0);
}

// From white, the call with no level turns the first byte of pixel 0 into 222; the call given
// level 255 leaves pixel 1 at 255.
TEST_F(EffectCalls, SepiaTakesItsOptionalLevel) {
    Page& p = page(2, 1);
    std::memset(p.pixels(), 255, p.byte_size());
    call("grp_sepia", {id(p), 0, 0, 1, 1, 0, 0xFFFFFF});
    call("grp_sepia", {id(p), 1, 0, 1, 1, 0, 0xFFFFFF, 255});
    EXPECT_EQ(p.row(0)[0], 222);
    EXPECT_EQ(p.row(0)[4], 255);
    EXPECT_TRUE(h.platform.boxes.empty());
}

TEST_F(EffectCalls, TabledCopyAndOutlineCopyRunFromScripts) {
    Page& src = page(4, 4);
    noise(src, 9);
    Page& rule = page(4, 4, 8);
    Page& dst = page(4, 4);
    make_array("#zero", 256, [](int32_t) { return 0; });
    // The array sits at argument 9. With every entry 0 over a zero rule page, the copy equals the
    // source exactly.
    call_with_array("grp_alfa_tabled_copy", {id(src), 0, 0, 4, 4, id(dst), 0, 0, id(rule), 0}, 9, "#zero");
    EXPECT_EQ(all(dst), all(src));
    // Code 128 everywhere: the colour of entry 0.
    make_array("#paint", 256, [](int32_t) { return static_cast<int32_t>(0x80000000u | 0x030201u); });
    call_with_array("fuchidori_copy", {id(src), id(dst), id(rule), 0, 0, 0}, 5, "#paint");
    // Byte 12 of row 3 is pixel 3's first byte: the low byte 0x01 of the entry lands there and
    // 0x03 lands in its third byte.
    EXPECT_EQ(dst.row(3)[12], 1);
    EXPECT_EQ(dst.row(3)[14], 3);
    EXPECT_TRUE(h.platform.boxes.empty());
}

} // namespace
} // namespace tavrin::test
