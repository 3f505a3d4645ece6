// The system data file, seen names and the read-mark file: layout, round trips and damage.
#include <gtest/gtest.h>

#include <cstring>

#include "common/crc32.h"
#include "save/byte_io.h"
#include "save/object_pool.h"
#include "save/read_mark_file.h"
#include "save/system_data.h"
#include "script/heap.h"

namespace tavrin {
namespace {

using save_io::get32;
using save_io::set32;

// The system data file is a 16-byte magic, the record count at 16, the pool size at 20, a
// 10000-entry seen table of four-byte words from 24, then 16-byte records and the pool. Entry 9999
// sits at 24 + 39996 = 40020, so the records start at 40024.
TEST(SystemData, HeaderRecordsAndPoolLieWhereTheLayoutSays) {
    ScriptHeap heap;
    SystemData data;
    data.seen[0] = 0xAABBCCDD;
    data.seen[9999] = 7;
    Value s = heap.string_value("eternal");
    data.records = {Value{0x31, kTypeInt, kScopePersistent, 12}, Value{0x32, kTypeString, kScopePersistent, s.payload}};
    PoolWriter pool(heap);
    pool.add_all(data.records);
    data.pool = pool.take();
    std::string f = encode_system_data(data);

    EXPECT_EQ(std::memcmp(f.data(), "TavrinSysV1.100\0", 16), 0);
    EXPECT_EQ(get32(f, 16), 2u);
    EXPECT_EQ(get32(f, 20), data.pool.size());
    EXPECT_EQ(get32(f, 24), 0xAABBCCDDu);
    EXPECT_EQ(get32(f, 24 + 4 * 9999), 7u);
    EXPECT_EQ(get32(f, 40024), 0x31u);
    EXPECT_EQ(get32(f, 40024 + 12), 12u);
    EXPECT_EQ(get32(f, 40024 + 16 + 8), 0u); // scope 0
    // The second record's payload is a pool offset. The pool begins after the two records at 40024
    // + 32, and a string object's text starts 12 bytes into it.
    uint32_t at = get32(f, 40024 + 16 + 12);
    EXPECT_EQ(std::string(f.data() + 40024 + 32 + at + 12), "eternal");
    EXPECT_EQ(f.size(), 40024 + 32 + data.pool.size());

    SystemData back;
    ASSERT_EQ(decode_system_data(f, back), SystemDataStatus::Loaded);
    EXPECT_EQ(back.seen, data.seen);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0].payload, 12u);
    EXPECT_EQ(back.pool, data.pool);
}

TEST(SystemData, ShortFilesAreAFirstRunAndDamagedOnesAreReported) {
    ScriptHeap heap;
    SystemData data;
    data.seen[0] = 99;
    Value s = heap.string_value("x");
    data.records = {Value{0x32, kTypeString, kScopePersistent, s.payload}};
    PoolWriter pool(heap);
    pool.add_all(data.records);
    data.pool = pool.take();
    const std::string good = encode_system_data(data);
    SystemData out;
    EXPECT_EQ(decode_system_data("", out), SystemDataStatus::Missing);
    // Anything shorter than the 40024 bytes of header and seen table, even by one byte, reads as a
    // first run rather than as damage.
    EXPECT_EQ(decode_system_data(std::string_view(good).substr(0, 40023), out), SystemDataStatus::Missing);

    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
        bool seen_kept;
    };
    // seen_kept says whether the seen table read from the file survives the failure. Only a bad
    // magic leaves out.seen[0] at 0; a bad count, pool size, type or pool reference still keeps
    // the 99 written above.
    const Damage cases[] = {
        {"magic", 0, 0x58585858, false},
        {"record count", 16, 0x10000000, true},
        {"pool size", 20, 0xFFFFFFFF, true},
        {"type", 40024 + 4, 6, true},
        {"pool reference", 40024 + 12, 1000, true},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::string bad = good;
        set32(bad, d.offset, d.value);
        EXPECT_EQ(decode_system_data(bad, out), SystemDataStatus::Damaged);
        // Damage leaves no partly read records behind.
        EXPECT_TRUE(out.records.empty());
        EXPECT_EQ(out.seen[0], d.seen_kept ? 99u : 0u);
    }
}

TEST(SeenNames, ExtensionIsCutAndCaseFolded) {
    SeenTable table{};
    // Registering strips the extension and folds case, so any extension of the same base name
    // matches, and the stored entry is the CRC-32 of the folded base name.
    EXPECT_EQ(seen_register(table, "BG01.png"), 0);
    EXPECT_TRUE(seen_query(table, "bg01.jpg"));
    EXPECT_TRUE(seen_query(table, "bg01"));
    EXPECT_FALSE(seen_query(table, "bg02.png"));
    EXPECT_EQ(table[0], crc32("bg01"));
    // Full-width letters fold too; other double-byte characters stay whole.
    EXPECT_EQ(seen_name_entry("\x82\x60.x"), seen_name_entry("\x82\x81"));
    EXPECT_EQ(seen_register(table, "bg01.bmp"), 0); // already there: no second entry
    EXPECT_EQ(table[1], 0u);
}

TEST(SeenNames, AFullTableRefusesNewNamesButKnowsOldOnes) {
    SeenTable table;
    // Every entry holds a non-zero value 1, 2, and so on, so no entry is free. Registering a new
    // name then gives -1, while a name already stored still gives 0.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint32_t>(i + 1);
    table[5] = seen_name_entry("known");
    EXPECT_EQ(seen_register(table, "new name"), -1);
    EXPECT_EQ(seen_register(table, "KNOWN.txt"), 0);
    EXPECT_TRUE(seen_query(table, "known"));
    EXPECT_FALSE(seen_query(table, "new name"));
}

TEST(ReadMarkFile, RecordsLieWhereTheLayoutSaysAndComeBack) {
    ReadMarkList list;
    readmark_mark(*readmark_attach(list, "A.TVO", 10), 9);
    readmark_mark(*readmark_attach(list, "B.TVO", 3), 0);
    std::string f = encode_read_marks(list);
    // A record is a 148-byte head (the 128-byte name, then the size at 128 and the line count at
    // 132), one bit per line rounded up to whole bytes, and 16 more bytes. Ten lines need 2 bytes
    // and three lines need 1.
    ASSERT_EQ(f.size(), (148 + 2 + 16) + (148 + 1 + 16));
    EXPECT_EQ(std::string(f.data()), "A.TVO");
    EXPECT_EQ(get32(f, 128), 18u); // (10 + 7) / 8 + 16
    EXPECT_EQ(get32(f, 132), 10u);
    EXPECT_EQ(static_cast<uint8_t>(f[148 + 1]), 0x02); // line 9: byte 1, bit 1
    EXPECT_EQ(std::string(f.data() + 166), "B.TVO");
    // B's record starts where A's 166 bytes end, and its size is 1 + 16 for three lines.
    EXPECT_EQ(get32(f, 166 + 128), 17u);

    ReadMarkList back;
    ASSERT_TRUE(decode_read_marks(f, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(readmark_mark(back["A.TVO"], 9));
    EXPECT_FALSE(readmark_mark(back["A.TVO"], 8));
    EXPECT_TRUE(readmark_mark(back["B.TVO"], 0));
    // Names in other case are stored in the object store's form.
    std::string lower = f;
    lower[0] = 'a';
    ReadMarkList folded;
    ASSERT_TRUE(decode_read_marks(lower, folded));
    EXPECT_EQ(folded.count("A.TVO"), 1u);
}

TEST(ReadMarkFile, AnObjectWithAnotherLineCountStartsWithoutMarks) {
    ReadMarkList list;
    readmark_mark(*readmark_attach(list, "A.TVO", 10), 3);
    // Attaching again with the same line count keeps the marks. A different count starts a fresh
    // bit set, and a count of 0 gives nullptr and drops the entry.
    EXPECT_TRUE(readmark_mark(*readmark_attach(list, "A.TVO", 10), 3));
    EXPECT_FALSE(readmark_mark(*readmark_attach(list, "A.TVO", 11), 3));
    EXPECT_EQ(readmark_attach(list, "A.TVO", 0), nullptr);
    EXPECT_EQ(list.count("A.TVO"), 0u);
}

TEST(ReadMarkFile, ReadingStopsAtDamageAndKeepsWhatCameBefore) {
    ReadMarkList list;
    readmark_mark(*readmark_attach(list, "A.TVO", 10), 1);
    readmark_mark(*readmark_attach(list, "B.TVO", 10), 2);
    const std::string good = encode_read_marks(list);
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Both cases damage B's record, which starts at 166. The first gives a size of 19 where 10
    // lines need 18, and the second a count whose bits run past the file. A is read first and
    // stays in the output.
    const Damage cases[] = {
        {"size that does not match the count", 166 + 128, 19},
        {"count past the file", 166 + 132, 0xFFFFFFF0},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::string bad = good;
        set32(bad, d.offset, d.value);
        ReadMarkList out;
        EXPECT_FALSE(decode_read_marks(bad, out));
        EXPECT_EQ(out.size(), 1u);
        EXPECT_TRUE(readmark_mark(out["A.TVO"], 1));
    }
    std::string unterminated = good;
    // Filling B's 128-byte name with 'N' leaves it without a terminating zero.
    unterminated.replace(166, 128, std::string(128, 'N'));
    ReadMarkList kept;
    EXPECT_FALSE(decode_read_marks(unterminated, kept));
    EXPECT_EQ(kept.size(), 1u);
    ReadMarkList out;
    // Cutting the last byte leaves B short of its trailing bytes.
    EXPECT_FALSE(decode_read_marks(std::string_view(good).substr(0, good.size() - 1), out));
    EXPECT_EQ(out.size(), 1u);
}

} // namespace
} // namespace tavrin
