// The engine's own picture formats: RCT (24-bit colour) and RC8 (8-bit paletted), both coded as
// runs of literal pixels and back-references into a fixed table of nearby positions (left on the
// same row and up to four rows above). RCT comes plain ("TC00"), scrambled with the picture key
// ("TS00") and as a difference picture naming a base picture ("TC01", "TS01").
//
// Everything here works on bytes in memory and trusts nothing it reads: a reference before the
// start of the picture, a run past its end or data that ends early stops the decoder with a
// failure, leaving what was decoded so far.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr size_t kRctHeaderSize = 20;
inline constexpr size_t kRc8PaletteSize = 768;
inline constexpr std::array<uint8_t, 4> kRctSignature = {0x98, 0x5A, 0x92, 0x9A};

enum class RctTag { Plain, Difference, Scrambled, ScrambledDifference, Paletted };

struct RctHeader {
    RctTag tag = RctTag::Plain;
    int32_t width = 0;
    int32_t height = 0;
    int32_t length = 0; // bytes of compressed data
    bool is_rc8() const { return tag == RctTag::Paletted; }
    bool has_base_name() const { return tag == RctTag::Difference || tag == RctTag::ScrambledDifference; }
    bool is_scrambled() const { return tag == RctTag::Scrambled || tag == RctTag::ScrambledDifference; }
};

// The 20-byte header; nullopt when the signature or the tag is not one of the known ones.
std::optional<RctHeader> parse_rct_header(std::span<const uint8_t> bytes);
// The header bytes for a plain RCT picture.
std::array<uint8_t, kRctHeaderSize> make_rct_header(int32_t width, int32_t height, int32_t length);

// --- The picture key ------------------------------------------------------------------------

using RctKeyTable = std::array<uint32_t, 256>;
// c = CRC-32 of the key; entry i = CRC table[(i + (c & 0xFF)) & 0xFF] ^ c. An empty key leaves the
// table as it is.
void build_rct_key_table(std::string_view key, RctKeyTable& table);
// XORs byte j of the block with byte (j mod 1024) of the table in little-endian memory order.
void unscramble_rct(std::span<uint8_t> block, const RctKeyTable& table);
// A correctly unscrambled block ends in "T", "S".
bool rct_key_matches(std::span<const uint8_t> block);

// --- Decoding --------------------------------------------------------------------------------

// Decodes `width` * `height` 32-bit pixels (fourth byte 0) into `out`, packed row after row.
// Returns false when the data is damaged; pixels not reached stay as they were.
bool decode_rct_pixels(std::span<const uint8_t> data, int32_t width, int32_t height, uint8_t* out);
// The same for RC8: one byte per pixel, packed.
bool decode_rc8_pixels(std::span<const uint8_t> data, int32_t width, int32_t height, uint8_t* out);

// --- Encoding --------------------------------------------------------------------------------

// Compresses `width` * `height` packed 3-byte pixels into RCT data.
std::vector<uint8_t> encode_rct_pixels(const uint8_t* packed, int32_t width, int32_t height);

} // namespace tavrin
