// Splits source text (UTF-8) into tokens. Story blocks are taken whole: every line between
// "story {" and a line holding only "}" becomes one Story token.
#pragma once
#include <string_view>
#include <vector>

#include "token.h"

namespace tavrin::compiler {

// Tokens of `text`, ending with an End token. `origin` is the position of the text's first
// character (story lines are lexed again from inside the line).
std::vector<Token> lex(std::string_view text, Diagnostics& diags, SourcePos origin = {});

} // namespace tavrin::compiler
