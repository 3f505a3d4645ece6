/*
 * Reads and writes the 20-byte RCT header, builds and applies the XOR table for scrambled
 * pictures, decodes RCT and RC8 data and encodes RCT data. Both decoders work the same way: one
 * raw first pixel, then command bytes. A command either carries a run of literal pixels or names
 * an entry of a fixed offset table and a length, which copy_reference turns into a bounds-checked
 * copy_units call. The decoders check input with a Reader before each read. encode_rct_pixels
 * emits the same RCT commands and takes the longest match among the 32 offsets at each pixel.
 */
#include "graphics/rct_codec.h"

#include <algorithm>
#include <cstring>

#include "common/crc32.h"

namespace tavrin {

namespace {

// Header integers are little-endian, whatever the host order.
int32_t read_i32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void write_i32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

struct Offset {
    int8_t dx, dy;
};

// The offsets are in pixels as (dx, dy), either to the left on the current row or on one of the
// four rows above. An RCT reference picks one with 5 bits of its command byte.
constexpr Offset kRctOffsets[32] = {
    {-1, 0},  {-2, 0},  {-3, 0},  {-4, 0},  {-5, 0},  {-6, 0},  {3, -1},  {2, -1},  //
    {1, -1},  {0, -1},  {-1, -1}, {-2, -1}, {-3, -1}, {3, -2},  {2, -2},  {1, -2},  //
    {0, -2},  {-1, -2}, {-2, -2}, {-3, -2}, {3, -3},  {2, -3},  {1, -3},  {0, -3},  //
    {-1, -3}, {-2, -3}, {-3, -3}, {2, -4},  {1, -4},  {0, -4},  {-1, -4}, {-2, -4},
};

// RC8 has a smaller table that reaches at most two rows up and is picked with 4 bits.
constexpr Offset kRc8Offsets[16] = {
    {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1},
    {-1, -1}, {-2, -1}, {-3, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2},
};

// A cursor over compressed data that refuses to read past its end.
struct Reader {
    std::span<const uint8_t> data;
    size_t pos = 0;

    bool has(size_t n) const { return data.size() - pos >= n; }
    uint8_t byte() { return data[pos++]; }
    uint16_t u16() {
        uint16_t v = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return v;
    }
};

// Copies `len` units of `unit` bytes from position `src` to `dst` (both in units), front to
// back, so that an overlapping copy repeats the pattern as a byte-by-byte copy would.
void copy_units(uint8_t* buf, size_t dst, size_t src, size_t len, size_t unit) {
    uint8_t* d = buf + dst * unit;
    const uint8_t* s = buf + src * unit;
    size_t bytes = len * unit;
    if (src + len <= dst || dst + len <= src) {
        std::memcpy(d, s, bytes);
    } else if (src < dst) {
        // The output repeats with a period of (dst - src) units. Everything from `s` up to the
        // write position is already that pattern, so each block copies all of it, without overlap.
        size_t done = 0;
        // Example with unit 4 and src one pixel behind dst: the chunks are 4, 8, 16 bytes and so
        // on, and each one doubles the copied pattern.
        size_t period = (dst - src) * unit;
        while (done < bytes) {
            size_t chunk = std::min(period + done, bytes - done);
            std::memcpy(d + done, s, chunk);
            done += chunk;
        }
    } else {
        std::memmove(d, s, bytes); // a forward reference: front to back reads only older bytes
    }
}

// A back-reference: `len` units copied from offset `o` (in pixels) before position `n`, which
// then moves past them. False when the source lies outside what is decoded or the copy would run
// past the picture.
bool copy_reference(uint8_t* out, size_t& n, size_t total, int32_t width, Offset o, size_t len, size_t unit) {
    // Worked in int64 so that a negative source is caught before the cast. Example: n 10, width 8
    // and offset (-1, -1) give a source of 10 - 8 - 1 = 1.
    int64_t src = static_cast<int64_t>(n) + int64_t{o.dy} * width + o.dx;
    // The first test keeps len within the picture, so the sum in the last test cannot overflow.
    if (src < 0 || len > total - n || static_cast<size_t>(src) + len > total) return false;
    copy_units(out, n, static_cast<size_t>(src), len, unit);
    n += len;
    return true;
}

} // namespace

std::optional<RctHeader> parse_rct_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < kRctHeaderSize) return std::nullopt;
    if (!std::equal(kRctSignature.begin(), kRctSignature.end(), bytes.begin())) return std::nullopt;
    // The 4-byte tag after the signature picks the kind of picture.
    std::string_view tag(reinterpret_cast<const char*>(bytes.data() + 4), 4);
    RctHeader h;
    if (tag == "TC00")
        h.tag = RctTag::Plain;
    else if (tag == "TC01")
        h.tag = RctTag::Difference;
    else if (tag == "TS00")
        h.tag = RctTag::Scrambled;
    else if (tag == "TS01")
        h.tag = RctTag::ScrambledDifference;
    else if (tag == "8_00")
        h.tag = RctTag::Paletted;
    else
        return std::nullopt;
    h.width = read_i32(bytes.data() + 8);
    h.height = read_i32(bytes.data() + 12);
    h.length = read_i32(bytes.data() + 16);
    return h;
}

std::array<uint8_t, kRctHeaderSize> make_rct_header(int32_t width, int32_t height, int32_t length) {
    std::array<uint8_t, kRctHeaderSize> h{};
    std::copy(kRctSignature.begin(), kRctSignature.end(), h.begin());
    // This is always the plain tag, since the writer neither scrambles pictures nor stores
    // difference pictures.
    std::memcpy(h.data() + 4, "TC00", 4);
    write_i32(h.data() + 8, width);
    write_i32(h.data() + 12, height);
    write_i32(h.data() + 16, length);
    return h;
}

// --- The picture key ------------------------------------------------------------------------

void build_rct_key_table(std::string_view key, RctKeyTable& table) {
    if (key.empty()) return;
    uint32_t c = crc32(key);
    // The CRC table is rotated by the low byte of c and XORed with c. If that byte were 5, entry 0
    // would come from entry 5 and entry 251 from entry 0.
    for (uint32_t i = 0; i < 256; ++i) table[i] = detail::kCrc32Table[(i + (c & 0xFF)) & 0xFF] ^ c;
}

void unscramble_rct(std::span<uint8_t> block, const RctKeyTable& table) {
    // The 256 words laid out little-endian give a 1024-byte key stream that repeats along the
    // block. XOR undoes itself, so the same call both scrambles and unscrambles.
    uint8_t key[1024];
    for (size_t i = 0; i < 256; ++i) {
        key[i * 4 + 0] = static_cast<uint8_t>(table[i]);
        key[i * 4 + 1] = static_cast<uint8_t>(table[i] >> 8);
        key[i * 4 + 2] = static_cast<uint8_t>(table[i] >> 16);
        key[i * 4 + 3] = static_cast<uint8_t>(table[i] >> 24);
    }
    for (size_t j = 0; j < block.size(); ++j) block[j] ^= key[j & 1023];
}

bool rct_key_matches(std::span<const uint8_t> block) {
    return block.size() >= 2 && block[block.size() - 2] == 'T' && block[block.size() - 1] == 'S';
}

// --- Decoding --------------------------------------------------------------------------------

bool decode_rct_pixels(std::span<const uint8_t> data, int32_t width, int32_t height, uint8_t* out) {
    // An empty picture decodes to nothing and succeeds, while a negative side fails.
    if (width <= 0 || height <= 0) return width == 0 || height == 0 ? true : false;
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    Reader in{data};
    // The first pixel has no command, only three raw bytes.
    if (!in.has(3)) return false;
    out[0] = in.byte();
    out[1] = in.byte();
    out[2] = in.byte();
    out[3] = 0;
    size_t n = 1;
    while (n < total) {
        if (!in.has(1)) return false;
        uint8_t c = in.byte();
        // A byte below 0x80 starts a literal run of c + 1 pixels, 1 to 127. 0x7F instead reads a
        // 16-bit count plus 128, which gives 128 to 65663 pixels.
        if (c < 0x80) {
            size_t len = c + 1u;
            if (c == 0x7F) {
                if (!in.has(2)) return false;
                len = in.u16() + 128u;
            }
            // Both the picture and the input must hold the whole run before any byte is written.
            if (len > total - n || !in.has(len * 3)) return false;
            uint8_t* d = out + n * 4;
            for (size_t i = 0; i < len; ++i, d += 4) {
                d[0] = in.byte();
                d[1] = in.byte();
                d[2] = in.byte();
                d[3] = 0;
            }
            n += len;
        } else {
            // Otherwise bits 2 to 6 pick the offset, and the low two bits give a length of 1 to 3;
            // a value of 3 there means a 16-bit count plus 4. Example: 0x8B is table entry 2 with
            // an extended length.
            const Offset o = kRctOffsets[(c >> 2) & 0x1F];
            size_t len = (c & 3u) + 1u;
            if ((c & 3) == 3) {
                if (!in.has(2)) return false;
                len = in.u16() + 4u;
            }
            if (!copy_reference(out, n, total, width, o, len, 4)) return false;
        }
    }
    return true;
}

bool decode_rc8_pixels(std::span<const uint8_t> data, int32_t width, int32_t height, uint8_t* out) {
    if (width <= 0 || height <= 0) return width == 0 || height == 0 ? true : false;
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    Reader in{data};
    if (!in.has(1)) return false;
    out[0] = in.byte();
    size_t n = 1;
    while (n < total) {
        if (!in.has(1)) return false;
        uint8_t c = in.byte();
        if (c < 0x80) {
            size_t len = c + 1u;
            if (c == 0x7F) {
                if (!in.has(2)) return false;
                len = in.u16() + 128u;
            }
            if (len > total - n || !in.has(len)) return false;
            std::memcpy(out + n, data.data() + in.pos, len);
            in.pos += len;
            n += len;
        } else {
            // Bits 3 to 6 pick one of 16 offsets. The low three bits give a length of 3 to 9, and
            // 7 there means a 16-bit count plus 10.
            const Offset o = kRc8Offsets[(c >> 3) & 0x0F];
            size_t len = (c & 7u) + 3u;
            if ((c & 7) == 7) {
                if (!in.has(2)) return false;
                len = in.u16() + 10u;
            }
            if (!copy_reference(out, n, total, width, o, len, 1)) return false;
        }
    }
    return true;
}

// --- Encoding --------------------------------------------------------------------------------

namespace {

// This is the largest literal run per command. flush_literals writes count - 128 in 16 bits, which
// holds counts up to 65663.
constexpr size_t kMaxLiteralRun = 65657;
// This limits the match search in bytes, so a match is at most 21845 pixels and best_len - 4 fits
// the 16-bit count.
constexpr size_t kMaxMatchBytes = 65535;

// resize and copy: GCC 12 warns falsely about range inserts into byte vectors.
void append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t n) {
    size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

void put_u16(std::vector<uint8_t>& out, size_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void flush_literals(std::vector<uint8_t>& out, const uint8_t* packed, size_t first, size_t count) {
    if (count == 0) return;
    if (count >= 128) {
        out.push_back(0x7F);
        put_u16(out, count - 128);
    } else {
        out.push_back(static_cast<uint8_t>(count - 1));
    }
    append(out, packed + first * 3, count * 3);
}

} // namespace

std::vector<uint8_t> encode_rct_pixels(const uint8_t* packed, int32_t width, int32_t height) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0) return out;
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t total_bytes = total * 3;
    // The first pixel goes out raw, because the decoder reads it before any command.
    append(out, packed, 3);

    int64_t offsets[32];
    // Each table entry becomes a pixel-index delta for this width; for example, (3, -1) at width
    // 100 is -97.
    for (int k = 0; k < 32; ++k) offsets[k] = int64_t{kRctOffsets[k].dy} * width + kRctOffsets[k].dx;

    size_t literal_first = 1, literal_count = 0;
    size_t n = 1;
    while (n < total) {
        size_t best_len = 0;
        int best_k = 0;
        for (int k = 0; k < 32; ++k) {
            // Only earlier pixels: a reference at or after the current one (narrow pictures)
            // would read pixels the decoder has not written yet.
            if (offsets[k] >= 0 || -offsets[k] > static_cast<int64_t>(n)) continue;
            const uint8_t* cur = packed + n * 3;
            const uint8_t* ref = cur + offsets[k] * 3;
            size_t limit = std::min(kMaxMatchBytes, total_bytes - n * 3);
            size_t count = 0;
            while (count < limit && cur[count] == ref[count]) ++count;
            // count is in bytes, so the division drops a last pixel that only partly matches.
            size_t len = count / 3;
            // Only a strictly longer match replaces the best one, so ties keep the lower table
            // index.
            if (len > best_len) {
                best_len = len;
                best_k = k;
            }
        }
        if (best_len == 0) {
            if (literal_count == 0) literal_first = n;
            ++literal_count;
            ++n;
            // A full run is written out at once, and the next literal pixel starts a new run.
            if (literal_count == kMaxLiteralRun) {
                flush_literals(out, packed, literal_first, literal_count);
                literal_count = 0;
            }
            continue;
        }
        // Pending literals must come before the reference, because the decoder reads commands in
        // pixel order.
        flush_literals(out, packed, literal_first, literal_count);
        literal_count = 0;
        // A match of 4 or more pixels needs the extended form: low bits 3, then length - 4. A
        // match of 1 to 3 pixels fits in the low two bits. Example: 5 pixels at entry 2 give 0x8B
        // and then 1.
        if (best_len >= 4) {
            out.push_back(static_cast<uint8_t>(0x80 + 4 * best_k + 3));
            put_u16(out, best_len - 4);
        } else {
            out.push_back(static_cast<uint8_t>(0x80 + 4 * best_k + best_len - 1));
        }
        n += best_len;
    }
    flush_literals(out, packed, literal_first, literal_count);
    return out;
}

} // namespace tavrin
