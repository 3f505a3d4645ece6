// Compiled script objects (".tvo"): the file layout, parsing, writing and object names.
//
//   0   16  magic "TavrinObjV1.000" (plain) or "TavrinObjX1.000" (code section scrambled), NUL
//   16  4   entry offset from the start of the code (0xFFFFFFFF: no entry function)
//   20  4   line-mark count (bits of the object's read-mark bitmap)
//   24  4   function count N
//   28  8N  function table: { name hash, code offset }, in the compiler's order
//   .   4   code size S
//   .   S   code
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr char kObjectMagicPlain[16] = "TavrinObjV1.000";
inline constexpr char kObjectMagicScrambled[16] = "TavrinObjX1.000";
inline constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// Zero bytes kept after the code: an instruction cut off at the end reads zeros, never past the block.
inline constexpr size_t kCodePadding = 32;
// Names up to this many characters fit the object record.
inline constexpr size_t kMaxObjectNameLength = 127;

struct FunctionEntry {
    uint32_t hash = 0;
    uint32_t offset = 0;
};

struct ObjectImage {
    bool scrambled = false;
    uint32_t entry = kNoEntry;
    uint32_t line_marks = 0;
    std::vector<FunctionEntry> functions;
    std::vector<uint8_t> code; // descrambled, size code_size + kCodePadding
    uint32_t code_size = 0;
};

// Parses (and descrambles) an object. nullopt with a reason for a damaged file: unknown magic,
// short header, table or code, counts larger than the file, a function or the entry outside the
// code. Bytes after the code are not read.
std::optional<ObjectImage> parse_object(std::string_view file, std::string* why = nullptr);

// Writes an object file; the code is scrambled when `scrambled` is set.
std::string write_object(uint32_t entry, uint32_t line_marks, const std::vector<FunctionEntry>& functions,
                         std::string_view code, bool scrambled = false);

// The stored name of a requested object: the file-name part without folder or extension, plus
// ".TVO", upper-cased (ASCII and full-width Latin). "scripts\\start.txt" -> "START.TVO".
std::string stored_object_name(std::string_view requested);
// Object names compare without case (ASCII and full-width Latin).
bool object_names_equal(std::string_view a, std::string_view b);
// The bare file-name part of a request without extension: "scripts/start.txt" -> "start".
std::string object_base_name(std::string_view requested);

} // namespace tavrin
