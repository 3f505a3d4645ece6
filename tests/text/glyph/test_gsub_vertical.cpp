// The vertical forms read from a hand-built GSUB table: a "vert" feature with a single
// substitution (format 2, coverage format 1) and a "liga" feature that must be ignored.
#include <gtest/gtest.h>

#include <string>

#include "platform/gsub_vertical.h"

namespace tavrin {
namespace {

void u16(std::string& s, uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
}

// GSUB 1.0: header (10), script list (2, empty) at 10, feature list at 12, lookup list after.
std::string gsub_table() {
    std::string t;
    u16(t, 1), u16(t, 0);           // version
    u16(t, 10), u16(t, 12), u16(t, 40); // script, feature, lookup list offsets
    u16(t, 0);                      // script list: no scripts
    // Feature list at 12: two records, then the two feature tables.
    u16(t, 2);
    t += "liga", u16(t, 14);        // -> 26
    t += "vert", u16(t, 20);        // -> 32
    u16(t, 0), u16(t, 1), u16(t, 1); // liga: params, 1 lookup: #1
    u16(t, 0), u16(t, 1), u16(t, 0); // vert: params, 1 lookup: #0
    u16(t, 0);                      // padding to 40
    // Lookup list at 40: two lookups.
    u16(t, 2), u16(t, 6), u16(t, 26); // -> 46, 66
    // Lookup 0 at 46: type 1, flag 0, one subtable at +8.
    u16(t, 1), u16(t, 0), u16(t, 1), u16(t, 8);
    // Subtable at 54: format 2, coverage at +10 (64), 2 substitutes.
    u16(t, 2), u16(t, 10), u16(t, 2), u16(t, 500), u16(t, 501);
    u16(t, 1), u16(t, 2), u16(t, 30), u16(t, 40); // coverage format 1: glyphs 30, 40
    return t;
}

TEST(GsubVertical, ReadsOnlyTheVerticalFeature) {
    std::string t = gsub_table();
    auto forms = read_vertical_substitutions(t);
    // Lookup 1 (liga's) points into other data but is never read: liga is not wanted.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms.at(30), 500u);
    EXPECT_EQ(forms.at(40), 501u);
}

TEST(GsubVertical, DamagedTablesGiveNothing) {
    const std::string t = gsub_table();
    for (size_t cut : {0u, 5u, 11u, 30u, 50u, 60u, 70u}) {
        SCOPED_TRACE(cut);
        std::string shorter = t.substr(0, cut);
        EXPECT_TRUE(read_vertical_substitutions(shorter).empty());
    }
}

} // namespace
} // namespace tavrin
