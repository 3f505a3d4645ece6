// What a picture decoder made of its input.
#pragma once
#include "graphics/page.h"

namespace tavrin {

enum class DecodeStatus {
    Ok,
    Unsupported, // a variant this engine does not read: no picture
    Damaged,     // the picture is there but its data is broken: what was read, the rest blank
    Invalid,     // not a picture at all, or sizes that cannot exist: no picture
    OutOfMemory,
};

struct DecodedPicture {
    DecodeStatus status = DecodeStatus::Invalid;
    PageId colour = kNoPage;       // 8-bit with the file's palette, or 32-bit (fourth byte 0)
    PageId transparency = kNoPage; // 8-bit, grey palette; only when the picture has transparency
};

} // namespace tavrin
