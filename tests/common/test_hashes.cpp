/*
 * Pins crc32 and name_hash64 to fixed values, including zero for empty input. It also checks that
 * folded_crc32 and folded_hash64 agree with hashing the output of sjis::folded, over names that
 * mix case and double-byte characters, plus an empty name and a one-byte name.
 */
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/hash64.h"

namespace tavrin {
namespace {

TEST(Hashes, Crc32KnownVectors) {
    EXPECT_EQ(crc32("abc"), 0x352441C2u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u); // the standard check value of CRC-32/ISO-HDLC
}

TEST(Hashes, Hash64KnownVectors) {
    EXPECT_EQ(name_hash64("abc"), 0xE11E20057089DB01ull);
    EXPECT_EQ(detail::kHash64Table[128], 0x42F0E1EBA9EA3693ull);
    EXPECT_EQ(name_hash64(""), 0ull);
}

} // namespace
} // namespace tavrin

#include "common/folded_hash.h"
#include "common/sjis.h"

namespace tavrin {
namespace {

TEST(Hashes, FoldedHashesEqualHashesOfTheFoldedName) {
    const char* names[] = {"BG01.PNG", "bg01.png", "\x82\x60\x82\x79.Png", "\x83\x41" "A", "", "\x82"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        // Neither side may change alone: a folded hash must equal the plain hash of the folded
        // name, for both hash widths.
        EXPECT_EQ(folded_crc32(n), crc32(sjis::folded(n)));
        EXPECT_EQ(folded_hash64(n), name_hash64(sjis::folded(n)));
    }
}

} // namespace
} // namespace tavrin
