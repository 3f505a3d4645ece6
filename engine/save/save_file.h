// Save slot files: the snapshot and the thumbnail in the slot layout (save_format.h), and the
// reader that refuses a damaged file before anything of it is used.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "save/snapshot.h"

namespace tavrin {

struct Thumbnail {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 4: blue, green, red, unused; rows top-down
    bool empty() const { return width == 0 || height == 0; }
};

struct SaveFile {
    Snapshot snapshot;
    Thumbnail thumbnail;
};

// The bytes of a slot file. A thumbnail with no pixels writes a width and height of 0.
std::string encode_save(const Snapshot& snap, const Thumbnail& thumbnail);

// The fixed block's magic, for the calls that only look at a file's head.
bool has_save_magic(std::string_view bytes);
// The comment of a file's fixed block (the bytes before its first zero, at most 511).
std::string save_comment_of(std::string_view bytes);

// Reads a slot file. nullopt when anything is out of place: short file, other magic, counts that
// do not fit the file, unknown value types, pool references outside the pool or to damaged
// objects, object names that are not terminated. What the frames ask of the script objects is
// checked separately (check_script_state), against the objects themselves.
std::optional<SaveFile> decode_save(std::string_view bytes);

} // namespace tavrin
