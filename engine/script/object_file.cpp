/*
 * Reads and writes compiled script object files, and derives the names objects are stored and
 * matched under. The layout is a 16-byte magic that also records whether the code is scrambled,
 * then three little-endian u32 fields (entry, line marks, function count), a table of hash/offset
 * pairs, a u32 code size and the code bytes. parse_object and write_object mirror this layout, and
 * each passes only the code bytes through scramble_code when the scrambled form is used.
 */
#include "script/object_file.h"

#include <cstring>

#include "common/sjis.h"
#include "script/scramble_key.h"

namespace tavrin {

namespace {

// Little-endian read; the caller must ensure bytes at through at + 3 exist.
uint32_t read_u32(std::string_view s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

bool fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

} // namespace

std::optional<ObjectImage> parse_object(std::string_view file, std::string* why) {
    ObjectImage image;
    // 28 bytes covers the magic plus the entry, line-mark and count fields.
    if (file.size() < 28) return fail(why, "the header is short"), std::nullopt;
    if (std::memcmp(file.data(), kObjectMagicPlain, 16) == 0) image.scrambled = false;
    else if (std::memcmp(file.data(), kObjectMagicScrambled, 16) == 0) image.scrambled = true;
    else return fail(why, "not a compiled script object"), std::nullopt;

    image.entry = read_u32(file, 16);
    image.line_marks = read_u32(file, 20);
    uint32_t count = read_u32(file, 24);
    // Checked in 64 bits: a count from the file must fit in what the file holds.
    uint64_t table_end = 28 + static_cast<uint64_t>(count) * 8;
    // The extra 4 bytes are the code-size field after the table; with count 2, the table ends at
    // 44, the size sits at 44 to 47, and the code starts at 48.
    if (table_end + 4 > file.size()) return fail(why, "the function table is short"), std::nullopt;
    image.functions.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        image.functions[i] = FunctionEntry{read_u32(file, 28 + i * 8), read_u32(file, 32 + i * 8)};
    image.code_size = read_u32(file, table_end);
    uint64_t code_start = table_end + 4;
    // The sum is done in 64 bits, so a huge code size cannot wrap past the check.
    if (code_start + image.code_size > file.size()) return fail(why, "the code is short"), std::nullopt;
    // Only offsets are checked, not hashes; an offset equal to code_size is rejected as well.
    for (const FunctionEntry& f : image.functions)
        if (f.offset >= image.code_size) return fail(why, "a function lies outside the code"), std::nullopt;
    // kNoEntry is the one entry value allowed outside the code.
    if (image.entry != kNoEntry && image.entry >= image.code_size)
        return fail(why, "the entry lies outside the code"), std::nullopt;

    // The bytes past code_size stay zero, and scramble_code below touches only the first code_size
    // bytes.
    image.code.assign(image.code_size + kCodePadding, 0);
    std::memcpy(image.code.data(), file.data() + code_start, image.code_size);
    if (image.scrambled) scramble_code(image.code.data(), image.code_size);
    return image;
}

std::string write_object(uint32_t entry, uint32_t line_marks, const std::vector<FunctionEntry>& functions,
                         std::string_view code, bool scrambled) {
    std::string out(scrambled ? kObjectMagicScrambled : kObjectMagicPlain, 16);
    put_u32(out, entry);
    put_u32(out, line_marks);
    put_u32(out, static_cast<uint32_t>(functions.size()));
    for (const FunctionEntry& f : functions) {
        put_u32(out, f.hash);
        put_u32(out, f.offset);
    }
    put_u32(out, static_cast<uint32_t>(code.size()));
    size_t code_start = out.size();
    out += code;
    // Starting at code_start leaves the header and table unscrambled, as parse_object expects.
    if (scrambled) scramble_code(reinterpret_cast<uint8_t*>(out.data() + code_start), code.size());
    return out;
}

std::string object_base_name(std::string_view requested) {
    std::string_view name = sjis::file_name_part(requested);
    // A drive prefix ("C:") is part of no name.
    if (size_t colon = sjis::rfind_char(name, ':'); colon != std::string_view::npos) name = name.substr(colon + 1);
    // The last dot is used, so "a.b.txt" becomes "a.b".
    if (size_t dot = sjis::rfind_char(name, '.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

namespace {
void upper_case(std::string& text) {
    for (size_t i = 0; i < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        // A lead byte and its trail are stepped over as a pair, so a trail byte in the a-z range
        // is never changed; a lead byte in the final position is handled as a single byte.
        if (sjis::is_lead_byte(b) && i + 1 < text.size()) {
            uint8_t trail = static_cast<uint8_t>(text[i + 1]);
            // For example, 0x82 0x81 becomes 0x82 0x60.
            if (b == 0x82 && trail >= 0x81 && trail <= 0x9A) text[i + 1] = static_cast<char>(trail - 0x21);
            i += 2;
        } else {
            if (b >= 'a' && b <= 'z') text[i] = static_cast<char>(b - 32);
            ++i;
        }
    }
}
} // namespace

std::string stored_object_name(std::string_view requested) {
    std::string name = object_base_name(requested) + ".tvo";
    // "main.txt" becomes "MAIN.TVO".
    upper_case(name);
    return name;
}

bool object_names_equal(std::string_view a, std::string_view b) {
    // Unequal lengths fail before any folding is done.
    return a.size() == b.size() && sjis::folded(a) == sjis::folded(b);
}

} // namespace tavrin
