// Builds the syntax tree of one source file. Errors are reported to `diags`; the parser resumes
// at the next statement so that one run shows several of them.
#pragma once
#include <vector>

#include "ast.h"
#include "token.h"

namespace tavrin::compiler {

// Deeper nesting of statements or expressions than this is refused: it keeps the compiler's
// own stack bounded whatever the input.
inline constexpr int kMaxNesting = 200;

Program parse_program(const std::vector<Token>& tokens, Diagnostics& diags);
// One expression filling `tokens` (story lines use it for their values and operands).
ExprPtr parse_expression(const std::vector<Token>& tokens, Diagnostics& diags);
// Comma-separated expressions filling `tokens`.
std::vector<ExprPtr> parse_expression_list(const std::vector<Token>& tokens, Diagnostics& diags);

} // namespace tavrin::compiler
