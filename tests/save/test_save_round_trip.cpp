// Saving and loading inside one engine: every variable, frame and pool object comes back, shared
// objects stay shared, and a damaged file leaves the game as it was.
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "save/byte_io.h"
#include "save/saves.h"
#include "script/read_marks.h"
#include "config/settings_values.h"
#include "support/script_harness.h"
#include "tavrin_messages.h"

namespace tavrin {
namespace {

using test::ScriptHarness;

// Size of the zero-filled code appended after "main". Frame positions made with at() go up to
// 0x100 and stay inside it. The damage cases write kCodeSize + 4 to get a position just past the
// end.
constexpr uint32_t kCodeSize = 0x200;

// An engine with one loaded object START.TVO of kCodeSize bytes of code and a main thread in it.
struct SaveFixture : ::testing::Test {
    ScriptHarness h;
    // Bound after h is built, because members are initialised in declaration order and h is
    // declared first.
    Engine& e = *h.engine;
    ScriptEngine& vm = e.script;
    // Null until SetUp loads "start". at() dereferences it, so at() may only be used once SetUp
    // has run.
    const ScriptObject* object = nullptr;

    // The order is settings, save folder, reset, then the object load. The tests expect savedata
    // files under h.dir, so the folder is chosen only after settings point into that directory.
    void SetUp() override {
        CodeBuilder code;
        code.function(test::fn("main"));
        // Pads the object with kCodeSize bytes. The offsets passed to at() (0x10, 0x20, 0x30,
        // 0x40, 0x48, 0x100) then name real positions in its code.
        code.raw(std::string(kCodeSize, '\0'));
        h.add_object("start", code, 40);
        e.settings = Settings(h.dir.slash() + "settings", "TEST");
        e.saves.choose_save_folder();
        vm.game_reset();
        e.saves.on_game_reset();
        object = &vm.objects.load("start");
        // Both flags are needed: the snapshot test shows that save_point records nothing while
        // either one is false.
        e.saves.saving_enabled = true;
        e.saves.snapshots_enabled = true;
    }

    // Dereferences without a check, so thread 0 must exist, as it does after SetUp.
    ScriptThread& main() { return *vm.find_thread(0); }
    // Turns an offset into the object's code into the address form kept in frame fields. Both the
    // setup and the checks go through it, so they compare like with like.
    uint32_t at(uint32_t offset) const { return object->address_of(offset); }

    // Globals, thread variables, two frames and a stack that share objects among them.
    void build_game() {
        ScriptHeap& heap = vm.heap;
        // string_value hands back a Value that already holds one reference. That reference is
        // given to stack[2] below rather than released.
        Value shared = heap.string_value("shared text");
        // The dimension sizes 1, 2 and 3 give 1*2*3 = 6 elements, which is why the loop runs k < 6
        // and stores 0, 10, ..., 50.
        uint32_t ints = heap.new_array(kTypeIntArray, 1, 2, 3);
        for (uint32_t k = 0; k < 6; ++k) heap.array(ints).elements[k] = k * 10;
        // 1*1*2 = 2 float elements. Only element 1 gets a value, 2.5f stored as its bit pattern.
        uint32_t floats = heap.new_array(kTypeFloatArray, 1, 1, 2);
        heap.array(floats).elements[1] = std::bit_cast<uint32_t>(2.5f);
        uint32_t names = heap.new_array(kTypeStringArray, 1, 1, 3);
        // Element 1 gives up its own string for the shared one, and the retain on the next lines
        // keeps the count right. Element 0 stays empty, and the load test checks it reads back as
        // "".
        heap.release_string(heap.array(names).elements[1]);
        heap.array(names).elements[1] = shared.payload;
        heap.retain_string(shared.payload);
        heap.string(heap.array(names).elements[2]).text = "third";

        // Each value is retained before the table keeps it. On load, the shared string ends with
        // four references: global 0x103, thread var 0x201, stack[2] and names[1].
        auto add = [&](VarTable& table, uint32_t hash, int32_t type, int32_t scope, uint32_t payload) {
            Value v{hash, type, scope, payload};
            heap.retain(v);
            table.records().push_back(v);
        };
        // The load checks read globals back by index g[0]..g[5], so this insertion order must
        // survive the round trip.
        add(vm.globals, 0x101, kTypeInt, kScopeGlobal, 7);
        add(vm.globals, 0x102, kTypeFloat, kScopeGlobal, std::bit_cast<uint32_t>(0.25f));
        add(vm.globals, 0x103, kTypeString, kScopeGlobal, shared.payload);
        add(vm.globals, 0x104, kTypeIntArray, kScopeGlobal, ints);
        add(vm.globals, 0x105, kTypeFloatArray, kScopeGlobal, floats);
        add(vm.globals, 0x106, kTypeStringArray, kScopeGlobal, names);
        add(main().vars, 0x201, kTypeString, kScopeThread, shared.payload);
        add(main().vars, 0x202, kTypeIntArray, kScopeThread, ints);

        ScriptThread& t = main();
        // Slot 0 is left alone. Frame 0's top of 3 and the inner frame's base 3 and top 4 describe
        // how these slots are split between the frames.
        t.stack[1] = Value::of_int(11);
        t.stack[2] = shared; // takes the reference string_value gave
        t.stack[3] = Value::of_float(-1.5f);
        t.frames[0].ip = at(0x10);
        t.frames[0].top = 3;
        t.frames[0].line = 4;
        // Only target[1] is set. The load check expects target[0] to come back as 0, not a copied
        // neighbour.
        t.frames[0].target[1] = at(0x30);
        // Makes two frames live, frames[0] and frames[1], so both must be saved.
        t.frame_index = 1;
        Frame& inner = t.frames[1];
        // Clears anything left in frame 1 so only the fields set below differ from a default
        // frame.
        inner = Frame{};
        inner.base = 3;
        inner.top = 4;
        inner.line = 9;
        // Loading moves this back by 8 bytes: 0x48 is saved and 0x40 is restored, as checked in
        // the first test.
        inner.ip = at(0x48); // just past the save-point call
        inner.return_hook = at(0x20);
        inner.block_end = at(0x100);
    }
};

TEST_F(SaveFixture, SaveResetLoadGivesBackEveryVariableFrameAndObject) {
    build_game();
    std::string comment = "chapter one";
    // The comment and the state are captured here. save_slot then writes this captured snapshot to
    // the file named by its four-digit slot number.
    e.saves.save_point(&comment, &main());
    ASSERT_TRUE(e.saves.save_slot(3));
    ASSERT_TRUE(fs::is_regular_file(h.dir.slash() + "savedata/tavrin_0003.sav"));

    // After the reset the globals are empty, so anything seen after the load must have come from
    // the file.
    vm.game_reset();
    EXPECT_EQ(vm.globals.size(), 0u);
    // Loading is two steps: the request checks and queues the slot, and carry_out_load applies it.
    ASSERT_EQ(e.saves.request_load_slot(3), Saves::LoadStatus::Requested);
    ASSERT_TRUE(e.saves.carry_out_load());
    ScriptHeap& heap = vm.heap;

    ASSERT_EQ(vm.globals.size(), 6u);
    const auto& g = vm.globals.records();
    EXPECT_EQ(g[0].hash, 0x101u);
    EXPECT_EQ(g[0].as_int(), 7);
    EXPECT_EQ(g[1].as_float(), 0.25f);
    EXPECT_EQ(heap.text(g[2].payload), "shared text");
    for (const Value& v : g) EXPECT_EQ(v.scope, kScopeGlobal);
    const ScriptArray& ints = heap.array(g[3].payload);
    EXPECT_EQ(ints.type, kTypeIntArray);
    EXPECT_EQ(ints.size[1], 2);
    EXPECT_EQ(ints.size[2], 3);
    EXPECT_EQ(ints.elements, (std::vector<uint32_t>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(std::bit_cast<float>(heap.array(g[4].payload).elements[1]), 2.5f);
    const ScriptArray& names = heap.array(g[5].payload);
    EXPECT_EQ(names.type, kTypeStringArray);
    EXPECT_EQ(heap.text(names.elements[0]), "");
    EXPECT_EQ(heap.text(names.elements[2]), "third");

    // One string object for "@", "%", the stack and the array element: four references.
    ScriptThread& t = main();
    uint32_t shared = g[2].payload;
    EXPECT_EQ(t.vars.records()[0].payload, shared);
    EXPECT_EQ(t.stack[2].payload, shared);
    EXPECT_EQ(names.elements[1], shared);
    EXPECT_EQ(heap.string(shared).refs, 4);
    EXPECT_EQ(t.vars.records()[1].payload, g[3].payload); // one int array, two references
    EXPECT_EQ(heap.array(g[3].payload).refs, 2);

    EXPECT_EQ(t.stack[1].as_int(), 11);
    EXPECT_EQ(t.stack[3].as_float(), -1.5f);
    ASSERT_EQ(t.frame_index, 1);
    EXPECT_EQ(t.frames[0].ip, at(0x10));
    EXPECT_EQ(t.frames[0].top, 3);
    EXPECT_EQ(t.frames[0].line, 4);
    EXPECT_EQ(t.frames[0].target[1], at(0x30));
    // target[0] was never set in build_game, so a 0 here shows frame fields are not shifted or
    // copied between neighbours.
    EXPECT_EQ(t.frames[0].target[0], 0u);
    EXPECT_EQ(t.frames[1].ip, at(0x40)); // back on the save-point call
    EXPECT_EQ(t.frames[1].base, 3);
    EXPECT_EQ(t.frames[1].top, 4);
    EXPECT_EQ(t.frames[1].return_hook, at(0x20));
    EXPECT_EQ(t.frames[1].block_end, at(0x100));
    EXPECT_EQ(e.saves.snapshot().comment, "chapter one");

    // Released once more, everything goes: no reference was counted twice.
    vm.game_reset();
    EXPECT_EQ(heap.live_strings(), 0u);
    EXPECT_EQ(heap.live_arrays(), 0u);
}

TEST_F(SaveFixture, TheSnapshotIsTheStateAtTheSavePointNotTheLiveState) {
    build_game();
    // A null comment pointer is accepted.
    e.saves.save_point(nullptr, &main());
    // Changed and freed after the save point: the save still holds the old values.
    vm.heap.array(vm.globals.records()[3].payload).elements[0] = 999;
    // Freeing every global after the save point shows the snapshot holds its own references and
    // does not point into the live tables.
    vm.globals.clear(vm.heap);
    ASSERT_TRUE(e.saves.save_slot(1));
    vm.game_reset();
    ASSERT_EQ(e.saves.request_load_slot(1), Saves::LoadStatus::Requested);
    ASSERT_TRUE(e.saves.carry_out_load());
    ASSERT_EQ(vm.globals.size(), 6u);
    EXPECT_EQ(vm.heap.array(vm.globals.records()[3].payload).elements[0], 0u);
}

TEST_F(SaveFixture, TheMessageWindowsBlockAndShownFlagComeBack) {
    build_game();
    // The block is at least 40000 bytes long, since index 39999 is written.
    auto block = e.text.backlog_bytes();
    block[0] = 'A';
    block[39999] = 'Z';
    e.text.set_shown(true);
    e.saves.save_point(nullptr, &main());
    ASSERT_TRUE(e.saves.save_slot(8));
    // Wiping the block and clearing the flag after the save means only the load can bring back
    // 'A', 'Z' and the shown flag.
    std::fill(block.begin(), block.end(), uint8_t{0});
    e.text.set_shown(false);

    vm.game_reset();
    ASSERT_EQ(e.saves.request_load_slot(8), Saves::LoadStatus::Requested);
    ASSERT_TRUE(e.saves.carry_out_load());
    EXPECT_EQ(e.text.backlog_bytes()[0], 'A');
    EXPECT_EQ(e.text.backlog_bytes()[39999], 'Z');
    EXPECT_TRUE(e.text.shown());
}

TEST_F(SaveFixture, SnapshotsAreTakenOnlyWhileSavingAndSnapshotsAreAllowed) {
    build_game();
    // Each pair turns one flag off. In both cases the six globals of build_game are absent from
    // the snapshot, but the comment is still stored.
    for (auto [saving, snapshots] : {std::pair{false, true}, std::pair{true, false}}) {
        e.saves.saving_enabled = saving;
        e.saves.snapshots_enabled = snapshots;
        std::string comment = "not taken";
        e.saves.save_point(&comment, &main());
        EXPECT_EQ(e.saves.snapshot().globals.size(), 0u);
        EXPECT_EQ(e.saves.snapshot().comment, "not taken"); // the comment is kept all the same
    }
    // A save before any save point writes the empty snapshot of a fresh game.
    e.saves.saving_enabled = true;
    // snapshots_enabled is still false from the last loop pass, so nothing has been captured. The
    // file holds one frame with an empty object name and no globals.
    ASSERT_TRUE(e.saves.save_slot(2));
    auto bytes = fs::read_whole_file(h.dir.slash() + "savedata/tavrin_0002.sav");
    ASSERT_TRUE(bytes);
    // decode_save parses the raw bytes, so the test can look at the file's snapshot without going
    // through a load.
    auto file = decode_save(*bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->snapshot.frames.size(), 1u);
    EXPECT_EQ(file->snapshot.frames[0].object, "");
    EXPECT_EQ(file->snapshot.globals.size(), 0u);
    // Forbidden saving writes nothing.
    e.saves.saving_enabled = false;
    // Its return value is ignored. The check is only that no file appears for slot 4.
    e.saves.save_slot(4);
    EXPECT_FALSE(fs::is_regular_file(h.dir.slash() + "savedata/tavrin_0004.sav"));
}

TEST_F(SaveFixture, DamagedOrForeignFilesAreRefusedAndTheGameGoesOn) {
    build_game();
    e.saves.save_point(nullptr, &main());
    ASSERT_TRUE(e.saves.save_slot(5));
    const std::string path = h.dir.slash() + "savedata/tavrin_0005.sav";
    const std::string good = *fs::read_whole_file(path);
    // Frame data begins at kFixedSize, and every damaged offset below is counted from there.
    size_t frames = save_format::kFixedSize;
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Damage cases[] = {
        {"a position past the object's code", frames + 128, kCodeSize + 4},
        {"an interrupt target past the code", frames + 152, 0x10000},
        {"a frame top past the stack", frames + 168 + 136, 50},
        {"an object that does not exist", frames, 0x00594E41}, // "ANY"
        {"an object name in another form", frames, 0x72617473}, // "start..."
    };
    // Each case starts again from the good bytes, so exactly one 32-bit field is damaged at a
    // time.
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::string bad = good;
        save_io::set32(bad, d.offset, d.value);
        ASSERT_TRUE(fs::write_file_atomically(path, bad));
        // The refusal happens at request time. No load is queued, and the six globals built
        // earlier are still there.
        EXPECT_EQ(e.saves.request_load_slot(5), Saves::LoadStatus::Damaged);
        EXPECT_FALSE(e.saves.load_pending());
        EXPECT_EQ(vm.globals.size(), 6u); // the game as it was
    }
    // Slot 77 was never written, which gives Missing rather than Damaged.
    EXPECT_EQ(e.saves.request_load_slot(77), Saves::LoadStatus::Missing);
}

TEST_F(SaveFixture, TheFirstSaveToTheLastSlotAfterALoadIsSkippedOnce) {
    build_game();
    e.saves.save_point(nullptr, &main());
    ASSERT_TRUE(e.saves.save_slot(1));
    vm.game_reset();
    ASSERT_EQ(e.saves.request_load_slot(1), Saves::LoadStatus::Requested);
    ASSERT_TRUE(e.saves.carry_out_load());
    const std::string last = h.dir.slash() + "savedata/tavrin_last.sav";
    // The first save to the last slot after the load writes nothing: no tavrin_last.sav exists
    // afterwards.
    e.saves.save_slot(-1);
    EXPECT_FALSE(fs::is_regular_file(last));
    // The skip happens once. The next save to kLastSlot creates the file.
    e.saves.save_slot(kLastSlot);
    EXPECT_TRUE(fs::is_regular_file(last));
}

TEST_F(SaveFixture, QuickSavesGoRoundTheRingAndQuickLoadTakesTheNewest) {
    build_game();
    e.saves.save_point(nullptr, &main());
    // With QuickNum at 7, quick_save writes quick0 and leaves QuickNum at 0, so the ring wraps
    // from 7 to 0.
    write_setting(e.settings, Setting::QuickNum, 7);
    e.saves.quick_save();
    EXPECT_EQ(read_setting(e.settings, e.environment, Setting::QuickNum), 0);
    EXPECT_TRUE(fs::is_regular_file(h.dir.slash() + "savedata/tavrin_quick0.sav"));
    // With QuickNum at 0, 10003 gives quick0 and 10004 gives quick7.
    EXPECT_EQ(e.saves.slot_path(10003), h.dir.slash() + "savedata/tavrin_quick0.sav");
    EXPECT_EQ(e.saves.slot_path(10004), h.dir.slash() + "savedata/tavrin_quick7.sav");
    ASSERT_FALSE(h.platform.boxes.empty());
    EXPECT_EQ(h.platform.boxes.back(), msg::kQuickSaveDone);

    // The quick load only requests a load: both the save manager and the script engine mark it
    // pending.
    e.saves.quick_load();
    EXPECT_TRUE(e.saves.load_pending());
    EXPECT_TRUE(vm.load_requested);

    // With nothing at the newest index: the notice, and no load.
    ScriptHarness other;
    other.engine->settings = Settings(other.dir.slash() + "settings", "TEST");
    other.engine->saves.choose_save_folder();
    other.engine->saves.quick_load();
    EXPECT_FALSE(other.engine->saves.load_pending());
    ASSERT_FALSE(other.platform.boxes.empty());
    EXPECT_EQ(other.platform.boxes.back(), msg::kQuickLoadMissing);
}

TEST_F(SaveFixture, SystemDataAndReadMarksOutliveTheEngine) {
    // The reference from string_value passes straight to the persistent table, with no extra
    // retain.
    Value v = vm.heap.string_value("forever");
    v.hash = 0x301;
    v.scope = kScopePersistent;
    vm.persistent.records().push_back(v);
    // It is registered as "ev01.png" but found later as "EV01.jpg": the lookup matches a name
    // differing in case and extension.
    seen_register(e.saves.seen(), "ev01.png");
    readmark_mark(vm.objects.read_marks()["START.TVO"], 5);
    // The persistent variable, the seen list and the read marks must all be on disk after this. A
    // new engine over the same folder reads them back.
    e.saves.exit_cleanup();

    // A second engine over the same folder.
    test::TempDir& dir = h.dir;
    test::TestPlatform platform;
    Engine second(platform, dir.slash());
    second.resource_mode = ResourceMode::Development;
    second.saves.choose_save_folder();
    // This is the same reset order as the fixture's SetUp, and after on_game_reset the persistent
    // table holds the saved variable.
    second.script.game_reset();
    second.saves.on_game_reset();
    ASSERT_EQ(second.script.persistent.size(), 1u);
    EXPECT_EQ(second.script.heap.text(second.script.persistent.records()[0].payload), "forever");
    EXPECT_TRUE(seen_query(second.saves.seen(), "EV01.jpg"));
    ASSERT_EQ(second.script.objects.read_marks().count("START.TVO"), 1u);
    EXPECT_TRUE(readmark_mark(second.script.objects.read_marks()["START.TVO"], 5));
}

} // namespace
} // namespace tavrin
