/*
 * Collects the glyph substitutions behind a GSUB table's vert and vrt2 features.
 * read_vertical_substitutions finds the feature and lookup lists from the header, marks the
 * lookups those features name, and reads each marked lookup once. Single substitutions, whether a
 * delta or a list, are paired with the glyphs of their coverage table in coverage order. Every
 * read goes through one TableReader, whose overrun flag is shared by all steps: a read past the
 * end sets it, loops stop on it, and the whole result is then dropped.
 */
#include "platform/gsub_vertical.h"

#include <vector>

namespace tavrin {

namespace {

// Big-endian reads that yield 0 past the end and remember that they did.
struct TableReader {
    std::string_view bytes;
    bool overrun = false;

    uint16_t u16(size_t at) {
        // The first test keeps the subtraction from wrapping; for example, with size 5 and at 4,
        // only 1 byte is left, so this overruns.
        if (at > bytes.size() || bytes.size() - at < 2) {
            overrun = true;
            return 0;
        }
        return static_cast<uint16_t>((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]));
    }
    // Both halves are read, high word first; if one half overruns, it yields 0 and the flag stays
    // set.
    uint32_t u32(size_t at) { return (uint32_t(u16(at)) << 16) | u16(at + 2); }
};

// Caps the glyphs taken from range records, so that huge or repeated ranges cannot grow the vector
// without end; 65536 is the count of 16-bit glyph ids.
constexpr size_t kMaxCoverage = 65536;

// Coverage table -> the covered glyphs in coverage order.
std::vector<uint16_t> read_coverage(TableReader& r, size_t at) {
    std::vector<uint16_t> glyphs;
    uint16_t format = r.u16(at);
    uint16_t count = r.u16(at + 2);
    if (format == 1) {
        for (size_t i = 0; i < count && !r.overrun; ++i) glyphs.push_back(r.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        for (size_t i = 0; i < count && !r.overrun; ++i) {
            // Range records are 6 bytes: first, last and a start index that is not read, so glyphs
            // follow in record order.
            size_t rec = at + 4 + 6 * i;
            uint16_t first = r.u16(rec), last = r.u16(rec + 2);
            // g is 32-bit, so a range ending at 0xFFFF stops instead of wrapping; a range with
            // first > last adds nothing.
            for (uint32_t g = first; g <= last && glyphs.size() < kMaxCoverage; ++g)
                glyphs.push_back(static_cast<uint16_t>(g));
        }
    }
    return glyphs;
}

void read_single_substitution(TableReader& r, size_t at, std::unordered_map<uint32_t, uint32_t>& out) {
    uint16_t format = r.u16(at);
    // The coverage offset at +2 is relative to this subtable's start.
    std::vector<uint16_t> covered = read_coverage(r, at + r.u16(at + 2));
    if (r.overrun) return;
    if (format == 1) {
        // The delta is added modulo 65536; for example, glyph 100 with delta 0xFFFE maps to 98
        // through the 16-bit cast. emplace keeps the first mapping that a glyph got.
        uint16_t delta = r.u16(at + 4);
        for (uint16_t g : covered) out.emplace(g, static_cast<uint16_t>(g + delta));
    } else if (format == 2) {
        uint16_t count = r.u16(at + 4);
        // Substitute i belongs to covered[i]; pairing stops at the shorter of the two lists.
        for (size_t i = 0; i < covered.size() && i < count; ++i) {
            uint16_t to = r.u16(at + 6 + 2 * i);
            if (r.overrun) return;
            out.emplace(covered[i], to);
        }
    }
}

void read_lookup(TableReader& r, size_t at, std::unordered_map<uint32_t, uint32_t>& out) {
    uint16_t type = r.u16(at);
    // Lookup header: type at +0, a flag at +2 that is not read, the subtable count at +4, and
    // offsets from +6 relative to the lookup.
    uint16_t count = r.u16(at + 4);
    for (size_t i = 0; i < count && !r.overrun; ++i) {
        size_t sub = at + r.u16(at + 6 + 2 * i);
        if (type == 1) {
            read_single_substitution(r, sub, out);
        } else if (type == 7 && r.u16(sub) == 1 && r.u16(sub + 2) == 1) {
            read_single_substitution(r, sub + r.u32(sub + 4), out);
        }
    }
}

} // namespace

std::unordered_map<uint32_t, uint32_t> read_vertical_substitutions(std::string_view gsub) {
    std::unordered_map<uint32_t, uint32_t> out;
    TableReader r{gsub};
    // Offsets are relative to the table start; an offset of 0 means the list is absent.
    size_t features = r.u16(6); // after the version (4 bytes) and the script list
    size_t lookups = r.u16(8);
    if (r.overrun || features == 0 || lookups == 0) return out;
    uint16_t lookup_count = r.u16(lookups);
    // Marking first means a lookup named by both vert and vrt2 is read only once; indexes past
    // lookup_count are ignored.
    std::vector<bool> wanted(lookup_count, false);
    uint16_t feature_count = r.u16(features);
    for (size_t i = 0; i < feature_count && !r.overrun; ++i) {
        // Feature records are 6 bytes: a 4-byte tag, then an offset from the feature list.
        size_t rec = features + 2 + 6 * i;
        uint32_t tag = r.u32(rec);
        if (tag != 0x76657274 /* vert */ && tag != 0x76727432 /* vrt2 */) continue;
        size_t feature = features + r.u16(rec + 4);
        // Feature table: a parameters offset at +0, the lookup index count at +2, and the indexes
        // from +4.
        uint16_t n = r.u16(feature + 2);
        for (size_t k = 0; k < n && !r.overrun; ++k) {
            uint16_t index = r.u16(feature + 4 + 2 * k);
            if (index < lookup_count) wanted[index] = true;
        }
    }
    // Lookups are read in list order, so a glyph mapped by two lookups keeps the lower-indexed
    // one's substitute.
    for (size_t i = 0; i < lookup_count && !r.overrun; ++i)
        if (wanted[i]) read_lookup(r, lookups + r.u16(lookups + 2 + 2 * i), out);
    if (r.overrun) out.clear();
    return out;
}

} // namespace tavrin
