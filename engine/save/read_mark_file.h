// The read-mark file "savedata/tavrin_readmark.mss": one record per script object with text
// lines, one after the other, no magic and no count. A record is a 148-byte head (object name,
// 128 bytes zero-padded; payload size = (count + 7) / 8 + 16; count of line marks; three link
// words without meaning in the file) and its payload: the bits, least significant first, then 16
// zero bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "script/read_marks.h"

namespace tavrin {

inline constexpr size_t kReadMarkHeadSize = 148;

std::string encode_read_marks(const ReadMarkList& list);

// Adds the file's records to `list` (a later record of the same name replaces an earlier one).
// Reading stops at the first damaged record (a name without its zero, a size that does not match
// the count, a payload past the end of the file); the records before it are kept. Returns false
// when it stopped so.
bool decode_read_marks(std::string_view bytes, ReadMarkList& list);

} // namespace tavrin
