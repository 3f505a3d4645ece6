// RCT and RC8 files as wholes: header, base name, palette and compressed data, checked against
// each other before anything is decoded.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "graphics/decode_status.h"
#include "graphics/page.h"
#include "graphics/rct_codec.h"

namespace tavrin {

struct EnginePicture {
    DecodeStatus status = DecodeStatus::Invalid;
    PageId page = kNoPage; // 32-bit for RCT, 8-bit with the file's palette for RC8
    std::string base_name; // difference pictures: the picture whose pixels fill pure red
    bool wrong_key = false; // scrambled with another key: the page is blank
};

// Decodes a whole file held in memory into a new unprotected page. `rc8` says which of the two
// formats the caller expects (the other one is Unsupported, as is an unknown tag). Damaged data
// keeps what was decoded. Pictures wider or taller than `max_side` are invalid.
EnginePicture decode_engine_picture(std::span<const uint8_t> file, bool rc8, const RctKeyTable& key,
                                    PageList& pages, int32_t max_side = kMaxPictureSide);

} // namespace tavrin
