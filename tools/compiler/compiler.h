// The script compiler: one source file in, one compiled script object out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace tavrin::compiler {

struct CompileOptions {
    std::string file_name = "script"; // shown in diagnostics
    bool scramble = false;            // write the scrambled object form
    bool source_is_sjis = false;      // read the source as Shift-JIS even when it is valid UTF-8
    bool statement_line_marks = true; // line marks for statements too (story lines always have them)
};

struct CompileResult {
    bool ok = false;
    std::string object;                   // the object file's bytes when ok
    std::vector<Diagnostic> diagnostics;  // errors, in source order of discovery
    std::string messages(const std::string& file) const; // "file(line:col): message\n" each
};

CompileResult compile_source(std::string_view source, const CompileOptions& options);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace tavrin::compiler
