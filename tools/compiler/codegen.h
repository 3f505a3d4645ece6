// Turns a checked syntax tree into code through the CodeBuilder: functions, statements,
// expressions and story text.
#pragma once
#include <cstdint>

#include "ast.h"
#include "script/code_builder.h"

namespace tavrin::compiler {

struct CodegenOptions {
    // Every statement on a new line gets a line mark (error reports show the line); story text
    // lines always get theirs.
    bool statement_line_marks = true;
};

// Emits every function of `program` into `out`; the object's line-mark count goes to
// `line_marks`. False when an error was reported.
bool generate(const Program& program, const CodegenOptions& options, Diagnostics& diags, CodeBuilder& out,
              uint32_t& line_marks);

} // namespace tavrin::compiler
