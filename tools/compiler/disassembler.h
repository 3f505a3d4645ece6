// Prints compiled script objects as readable assembly, and reads such listings back into code.
//
// Listing lines:
//   ; comment                         header and notes
//   function 1A2B3C4D:                a function of the object's table starts here ("entry:" too)
//   0012  push.i 5                    offset (hex) and instruction; "; ..." notes may follow
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::compiler {

struct DisasmResult {
    bool ok = false;
    std::string text;
    std::string error; // why the object was refused
};

// Any byte string: damaged objects are refused with a reason, odd code is shown as it is.
DisasmResult disassemble(std::string_view object_file);

// The code bytes of the instruction lines of a listing; nullopt with a reason on a line it
// cannot read. Header, function and note lines are skipped.
std::optional<std::string> assemble_listing(std::string_view listing, std::string* why = nullptr);

} // namespace tavrin::compiler
