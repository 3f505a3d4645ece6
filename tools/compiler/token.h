// Tokens of the script language.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace tavrin::compiler {

enum class Tok : uint8_t {
    End,
    Ident,    // function names and keywords, suffix and "@GROUP" included: itoa$, helper@LIB
    Var,      // a sigil, a name, a type suffix, an optional "@GROUP": @count, _name$, #flags@SYS
    Int,
    Float,
    String,   // text: the value without quotes, escapes resolved (UTF-8)
    Story,    // a whole story block: the lines between "story {" and the closing "}"
    Punct,    // operators and punctuation, in `text`
};

struct StoryLine {
    SourcePos pos;     // where the line's text starts
    std::string text;  // the line without its indentation
};

struct Token {
    Tok kind = Tok::End;
    SourcePos pos;
    std::string text;
    int32_t int_value = 0;
    float float_value = 0;
    std::vector<StoryLine> story;
};

} // namespace tavrin::compiler
