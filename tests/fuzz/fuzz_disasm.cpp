// Fuzz target of the disassembler: the input is an object file. Damaged objects must be refused
// with a reason, anything else printed, and every listing must read back to the object's code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "disassembler.h"
#include "script/object_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    auto listing = tavrin::compiler::disassemble(file);
    if (!listing.ok) {
        if (listing.error.empty()) std::abort();
        return 0;
    }
    auto image = tavrin::parse_object(file);
    if (!image) std::abort();
    auto code = tavrin::compiler::assemble_listing(listing.text);
    if (!code || *code != std::string_view(reinterpret_cast<const char*>(image->code.data()), image->code_size))
        std::abort();
    return 0;
}
