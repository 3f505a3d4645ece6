// Fuzz target of the script compiler: the input is source text. Whatever it holds, compiling
// must end quickly without crashing, and a successful compile must give an object that the
// engine's loader accepts and that the disassembler reads back to the same code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compiler.h"
#include "disassembler.h"
#include "script/object_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Real scripts are far smaller; larger inputs only slow the search down.
    if (size > 64 * 1024) return 0;
    std::string_view source(reinterpret_cast<const char*>(data), size);
    auto result = tavrin::compiler::compile_source(source, {});
    if (!result.ok) return 0;
    auto image = tavrin::parse_object(result.object);
    if (!image) std::abort();
    auto listing = tavrin::compiler::disassemble(result.object);
    if (!listing.ok) std::abort();
    auto code = tavrin::compiler::assemble_listing(listing.text);
    if (!code || *code != std::string_view(reinterpret_cast<const char*>(image->code.data()), image->code_size))
        std::abort();
    return 0;
}
