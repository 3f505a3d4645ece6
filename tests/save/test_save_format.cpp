// The save slot file, field by field, and its reader's refusal of damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string_view>

#include "save/byte_io.h"
#include "save/object_pool.h"
#include "save/save_file.h"
#include "save/saves.h"
#include "script/heap.h"

namespace tavrin {
namespace {

using save_io::get32;
using save_io::set32;

uint32_t u32(std::string_view bytes, size_t offset) { return get32(bytes, offset); }
std::string text_at(std::string_view bytes, size_t offset) { return std::string(bytes.data() + offset); }

// A snapshot with a bit of everything: two frames, every record kind, a shared string.
struct Sample {
    // The heap owns every string and array the records point at, so the pool must be written while
    // it lives.
    ScriptHeap heap;
    Snapshot snap;
    Thumbnail thumb;

    Sample() {
        snap.comment = "a comment";
        SavedFrame outer;
        outer.object = "START.TVO";
        outer.ip = 0x40;
        outer.base = 1;
        outer.top = 3;
        outer.discard = 1;
        outer.line = 17;
        outer.positions[0] = 0x50;
        outer.positions[4] = 0x60;
        // The inner frame copies the outer one and changes only ip, base, top and its first
        // position.
        SavedFrame inner = outer;
        inner.ip = 0x80;
        inner.base = 4;
        inner.top = 5;
        inner.positions[0] = 0;
        snap.frames = {outer, inner};

        Value shared = heap.string_value("shared");
        Value other = shared;
        // other is a second reference to the same string, retained so the heap counts two.
        heap.retain(other);
        uint32_t array = heap.new_array(kTypeStringArray, 1, 1, 2);
        heap.string(heap.array(array).elements[0]).text = "element";
        Value strings{0x77, kTypeStringArray, kScopeGlobal, array};
        heap.retain(strings);
        snap.globals = {Value{0x11, kTypeInt, kScopeGlobal, 5}, Value{0x12, kTypeString, kScopeGlobal, shared.payload},
                        strings};
        snap.thread_vars = {Value{0x21, kTypeString, kScopeThread, other.payload}};
        // With 3 globals, 1 thread variable and these 5 stack values, the file holds 9 records.
        snap.stack = {Value::of_int(0), Value::of_int(1), Value::of_int(2), Value::of_float(1.5f), Value::of_int(4)};
        // The pool is written from globals, thread variables and stack in that order. The second
        // reference to "shared" adds no second copy.
        PoolWriter pool(heap);
        pool.add_all(snap.globals);
        pool.add_all(snap.thread_vars);
        pool.add_all(snap.stack);
        snap.pool = pool.take();

        snap.sound.music_name = "bgm01.ogg";
        snap.sound.music_second = "intro";
        snap.sound.music_loop = 3;
        snap.sound.music_volume = 800;
        snap.sound.voice_volume = 700;
        // Only effect channel 1 is marked saved; the other channels set only their volumes.
        snap.sound.effects[1].saved = true;
        snap.sound.effects[1].name = "rain.wav";
        snap.sound.effects[1].second = "loop";
        for (int i = 0; i < 4; ++i) snap.sound.effects[static_cast<size_t>(i)].volume = 100 + i;
        snap.message_open = 1;
        snap.message_block[0] = 'M';
        // The message block is 40000 bytes, indices 0 to 39999, and lands in the file from 2336.
        snap.message_block[39999] = 'Z';

        thumb.width = 2;
        thumb.height = 1;
        // A 2 x 1 thumbnail at 4 bytes per pixel is 8 bytes.
        thumb.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    }
};

TEST(SaveFormat, FixedBlockThumbnailFramesRecordsAndPoolLieWhereTheLayoutSays) {
    Sample s;
    std::string f = encode_save(s.snap, s.thumb);
    // The fixed block holds the 16-byte magic, the comment field from 16 to 528, words from 528 to
    // 556, the sound block from 556, the message flag at 2332 and the message block from 2336 to
    // 42336.
    EXPECT_EQ(std::memcmp(f.data(), "TavrinSavV1.105\0", 16), 0);
    EXPECT_EQ(text_at(f, 16), "a comment");
    EXPECT_EQ(u32(f, 528), 1u); // innermost frame index
    EXPECT_EQ(u32(f, 532), 2u);
    EXPECT_EQ(u32(f, 536), 1u);
    EXPECT_EQ(u32(f, 540), 3u); // G
    EXPECT_EQ(u32(f, 544), 1u); // S
    EXPECT_EQ(u32(f, 548), 5u); // L
    EXPECT_EQ(u32(f, 552), s.snap.pool.size());
    EXPECT_EQ(text_at(f, 556), "bgm01.ogg");
    EXPECT_EQ(text_at(f, 812), "intro");
    EXPECT_EQ(text_at(f, 1068), "");           // channel 1 does not loop
    // The music and its second name each take a 256-byte field. Then comes one 256-byte entry per
    // effect channel, holding a 128-byte name and a 128-byte second name, so channel 1's name is
    // at 1068 + 256 and four channels end at 2092.
    EXPECT_EQ(text_at(f, 1068 + 256), "rain.wav");
    EXPECT_EQ(text_at(f, 1068 + 256 + 128), "loop");
    EXPECT_EQ(u32(f, 2092), 800u);
    EXPECT_EQ(u32(f, 2096), 0u);
    EXPECT_EQ(u32(f, 2100), 3u);
    EXPECT_EQ(u32(f, 2124), 700u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(u32(f, 2228 + 4 * i), 100 + i);
    for (size_t at : {2104u, 2128u, 2244u}) EXPECT_EQ(u32(f, at), 0u) << at;
    EXPECT_EQ(u32(f, 2332), 1u);
    EXPECT_EQ(f[2336], 'M');
    EXPECT_EQ(f[2336 + 39999], 'Z');
    // The thumbnail pixels follow the message block at 42336, and the frames start 8 bytes later.
    EXPECT_EQ(std::string(f.data() + 42336, 8), std::string("\1\2\3\0\4\5\6\0", 8));

    size_t frames = 42336 + 8;
    EXPECT_EQ(text_at(f, frames), "START.TVO");
    EXPECT_EQ(u32(f, frames + 128), 0x40u);
    EXPECT_EQ(u32(f, frames + 132), 1u);  // base
    EXPECT_EQ(u32(f, frames + 136), 3u);  // top
    EXPECT_EQ(u32(f, frames + 140), 1u);  // discard
    EXPECT_EQ(u32(f, frames + 144), 17u); // line
    // A frame is 168 bytes: the 128-byte object name, five words from 128 to 144, then five 4-byte
    // positions from 148, so positions[4] is at 164.
    EXPECT_EQ(u32(f, frames + 148), 0x50u);
    EXPECT_EQ(u32(f, frames + 164), 0x60u);
    EXPECT_EQ(u32(f, frames + 168 + 128), 0x80u);

    size_t records = frames + 2 * 168;
    // A record is 16 bytes: the id at 0, the type at 4 and the payload at 12. For strings and
    // arrays the payload is an offset into the pool.
    EXPECT_EQ(u32(f, records), 0x11u);
    EXPECT_EQ(u32(f, records + 4), 0u);
    EXPECT_EQ(u32(f, records + 12), 5u);
    // The shared string: the "@" record and the "%" record give one pool offset.
    uint32_t shared_at = u32(f, records + 16 + 12);
    EXPECT_EQ(u32(f, records + 48 + 12), shared_at);
    // 9 records of 16 bytes put the pool at records + 144, and the pool runs to the end of the
    // file.
    size_t pool = records + (3 + 1 + 5) * 16;
    EXPECT_EQ(f.size(), pool + s.snap.pool.size());
    EXPECT_EQ(u32(f, pool + shared_at + 8), 7u); // length with the terminating zero
    EXPECT_EQ(text_at(f, pool + shared_at + 12), "shared");
    // The string array: head, one offset per element, 4 unused bytes; its strings after it.
    uint32_t array_at = u32(f, records + 32 + 12);
    EXPECT_EQ(u32(f, pool + array_at + 8), 1u);
    EXPECT_EQ(u32(f, pool + array_at + 16), 2u);
    // The array head has its size 2 at +16, and one pool offset per element from +20.
    uint32_t e0 = u32(f, pool + array_at + 20), e1 = u32(f, pool + array_at + 24);
    // The element strings are laid down after their array, so their offsets are larger.
    EXPECT_GT(e0, array_at);
    EXPECT_EQ(text_at(f, pool + e0 + 12), "element");
    EXPECT_EQ(text_at(f, pool + e1 + 12), "");
    // "shared" appears once in the whole file.
    EXPECT_EQ(f.find("shared"), f.rfind("shared"));
}

TEST(SaveFormat, ReaderGivesBackWhatTheWriterWrote) {
    Sample s;
    std::optional<SaveFile> back = decode_save(encode_save(s.snap, s.thumb));
    ASSERT_TRUE(back);
    const Snapshot& b = back->snapshot;
    EXPECT_EQ(b.comment, "a comment");
    ASSERT_EQ(b.frames.size(), 2u);
    EXPECT_EQ(b.frames[1].ip, 0x80u);
    EXPECT_EQ(b.frames[0].positions[4], 0x60u);
    EXPECT_EQ(b.globals.size(), 3u);
    EXPECT_EQ(b.stack.size(), 5u);
    EXPECT_EQ(b.pool, s.snap.pool);
    EXPECT_EQ(b.sound.music_name, "bgm01.ogg");
    EXPECT_TRUE(b.sound.effects[1].saved);
    EXPECT_FALSE(b.sound.effects[0].saved);
    EXPECT_EQ(b.message_block, s.snap.message_block);
    EXPECT_EQ(back->thumbnail.pixels, s.thumb.pixels);

    // Objects come back shared: the string of "@" and "%" records is one object with two references.
    ScriptHeap heap;
    // g and t carry one pool offset, and building both gives one heap string with two references.
    PoolReader pool(b.pool);
    Value g = b.globals[1], t = b.thread_vars[0], a = b.globals[2];
    pool.build(heap, g);
    pool.build(heap, t);
    pool.build(heap, a);
    EXPECT_EQ(g.payload, t.payload);
    EXPECT_EQ(heap.string(g.payload).refs, 2);
    EXPECT_EQ(heap.text(g.payload), "shared");
    EXPECT_EQ(heap.text(heap.array(a.payload).elements[0]), "element");
    EXPECT_EQ(heap.array(a.payload).type, kTypeStringArray);
}

TEST(SaveFormat, DamagedFilesAreRefused) {
    Sample s;
    const std::string good = encode_save(s.snap, s.thumb);
    ASSERT_TRUE(decode_save(good));
    size_t frames = 42336 + 8, records = frames + 2 * 168, pool = records + 9 * 16;
    uint32_t shared_at = u32(good, records + 16 + 12);
    uint32_t array_at = u32(good, records + 32 + 12);
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Each case writes one 32-bit word into a good file. The damage is a count that is too large
    // or overflows when summed, a type of 9, or a pool offset, length or size that leaves the
    // pool. A string length or array size of 0 is refused too.
    const Damage cases[] = {
        {"magic", 0, 0x41414141},
        {"frame count past the limit", 528, 256},
        {"frame count beyond the file", 528, 2},
        {"huge thumbnail", 532, 100000},
        {"record counts that overflow", 540, 0xFFFFFFFF},
        {"pool size beyond the file", 552, 1 << 20},
        {"unknown value type", records + 4, 9},
        {"pool reference past the pool", records + 16 + 12, 0x7FFFFFF0},
        {"string length past the pool", pool + shared_at + 8, 5000},
        {"string length 0", pool + shared_at + 8, 0},
        {"array size 0", pool + array_at + 16, 0},
        {"array sizes that overflow", pool + array_at + 8, 0x7FFFFFFF},
        {"element reference past the pool", pool + array_at + 20, 0x10000},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::string bad = good;
        set32(bad, d.offset, d.value);
        EXPECT_FALSE(decode_save(bad));
    }
    std::string unterminated = good;
    // Filling the first frame's 128-byte object name with 'N' leaves it without a terminating
    // zero.
    unterminated.replace(frames, 128, std::string(128, 'N'));
    EXPECT_FALSE(decode_save(unterminated)) << "unterminated object name";
    // Every cut of the file is refused, and the empty file too.
    for (size_t cut : {size_t{0}, size_t{15}, size_t{42335}, size_t{42336}, frames + 100, pool, good.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(decode_save(std::string_view(good).substr(0, cut)));
    }
}

// Random damage anywhere past the message block: the reader refuses or gives records whose
// objects all rebuild; it never reads outside the file (the sanitizers watch).
TEST(SaveFormat, RandomDamageIsRefusedOrReadSafely) {
    Sample s;
    const std::string good = encode_save(s.snap, s.thumb);
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> where(0, good.size() - 1);
    std::uniform_int_distribution<uint32_t> what;
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bad = good;
        for (int n = 0; n < 3; ++n) {
            size_t at = where(random);
            // at % 32 maps the position onto bytes 528 to 559, which are the counts and the first
            // bytes of the music name.
            if (at >= 2336 && at < 42336) at = 528 + at % 32; // the block itself is opaque: hit the counts
            // Even rounds write whole words below 0x200, so counts and offsets get small values.
            // Odd rounds, and positions within 4 bytes of the end, set single bytes.
            if (round % 2 == 0 && at + 4 <= bad.size()) set32(bad, at, what(random) % 0x200);
            else bad[at] = static_cast<char>(what(random));
        }
        std::optional<SaveFile> file = decode_save(bad);
        if (!file) continue;
        ++accepted;
        // Every record of an accepted file is built into a fresh heap and then released. No live
        // string or array may remain, so the rebuilt reference counts must add up.
        ScriptHeap heap;
        PoolReader pool(file->snapshot.pool);
        std::vector<Value> built;
        for (auto* records : {&file->snapshot.globals, &file->snapshot.thread_vars, &file->snapshot.stack})
            for (Value v : *records) {
                pool.build(heap, v);
                built.push_back(v);
            }
        for (const Value& v : built) heap.release(v);
        ASSERT_EQ(heap.live_strings() + heap.live_arrays(), 0u);
    }
    EXPECT_GT(accepted, 0); // some damage (a changed hash or value) is not detectable, and is fine
}

TEST(SaveFormat, TextFieldsAreCutAndZeroFilled) {
    struct Case {
        const char* text;
        const char* field; // the 6-byte field after the write, over bytes that were all 'x'
    };
    const Case cases[] = {
        {"", "\0\0\0\0\0\0"},
        {"ab", "ab\0\0\0\0"},
        {"abcde", "abcde\0"},
        {"abcdefgh", "abcde\0"}, // cut to leave room for the terminating zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Ten 'x' bytes with the field at 2 to 8 show the write touches only its 6 bytes. put_text
        // keeps at most 5 characters and zero-fills the rest, and get_text reads them back and
        // reports the zero it found.
        std::string out(10, 'x');
        save_io::put_text(out, 2, c.text, 6);
        EXPECT_EQ(out, "xx" + std::string(c.field, 6) + "xx");
        bool terminated = false;
        EXPECT_EQ(save_io::get_text(out, 2, 6, &terminated), std::string(c.text).substr(0, 5));
        EXPECT_TRUE(terminated);
    }
}

TEST(SaveFormat, SlotNumbersNameTheirFiles) {
    struct Case {
        int32_t slot;
        int quick_num;
        const char* file;
    };
    // In the expected names, -1 and 10001 give the last-save file and 0 to 9999 give four-digit
    // numbers. The other slots from 10000 form a ring of eight quick files at (quick_num + 10003 -
    // slot) mod 8. For example, slot 10010 with quick_num 5 gives 5 - 7 = -2, which is quick6.
    constexpr Case cases[] = {
        {-1, 0, "savedata/tavrin_last.sav"},      {10001, 0, "savedata/tavrin_last.sav"},
        {0, 0, "savedata/tavrin_0000.sav"},       {42, 0, "savedata/tavrin_0042.sav"},
        {9999, 0, "savedata/tavrin_9999.sav"},    {10000, 0, "savedata/tavrin_quick3.sav"},
        {10002, 0, "savedata/tavrin_quick1.sav"}, {10003, 0, "savedata/tavrin_quick0.sav"},
        {10004, 0, "savedata/tavrin_quick7.sav"}, {10003, 5, "savedata/tavrin_quick5.sav"},
        {10010, 5, "savedata/tavrin_quick6.sav"}, {2000000000, 3, "savedata/tavrin_quick6.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(slot_file_name(c.slot, c.quick_num), c.file);
        // Exactly the quick slots depend on the ring's position.
        EXPECT_EQ(is_quick_slot(c.slot), std::string_view(c.file).find("quick") != std::string_view::npos);
    }
}

} // namespace
} // namespace tavrin
