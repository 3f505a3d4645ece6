// Read marks: which text lines of each script object the player has seen. The object loader
// attaches a record to every object it loads; the line instruction marks lines of the main
// thread and learns whether the line was read before (the already-read flag of read-skip). The
// records live in the object store, keyed by stored object name; the save layer loads and writes
// them ("savedata/tavrin_readmark.mss").
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "script/object_store.h"

namespace tavrin {

using ReadMarkList = std::map<std::string, ReadMarkRecord>;

// The record of an object with `count` line marks: an existing record with the same count keeps
// its bits; one with another count is made anew, zero-filled; a count of 0 removes it (nullptr).
ReadMarkRecord* readmark_attach(ReadMarkList& list, const std::string& stored_name, uint32_t count);

// Whether `line` is inside the record's bitmap.
inline bool readmark_covers(const ReadMarkRecord& record, uint32_t line) { return line / 8 < record.bits.size(); }

// Sets the bit of `line` and returns whether it was set before. A line outside the bitmap marks
// nothing and returns false. Inline: the interpreter's line instruction calls it.
inline bool readmark_mark(ReadMarkRecord& record, uint32_t line) {
    if (!readmark_covers(record, line)) return false;
    uint8_t& byte = record.bits[line / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (line % 8));
    const bool was_set = (byte & bit) != 0;
    byte |= bit;
    return was_set;
}

} // namespace tavrin
