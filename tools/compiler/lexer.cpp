/*
 * Turns UTF-8 source text into a vector of tokens that always ends with an End token. run()
 * alternates skip_space(), which eats blanks, comments and a leading byte-order mark, with next(),
 * which looks at the first byte and reads a variable, name, number, string or punctuation token. A
 * "story" name followed by "{" alone on its line takes the whole block as one token. Errors go to
 * Diagnostics, and the bad bytes are skipped so lexing can go on. Positions are worked out only
 * when asked for, by pos(), from the byte index, a line start and a running column cursor that
 * newline_at() resets.
 */
#include "lexer.h"

#include <cmath>
#include <cstdlib>

namespace tavrin::compiler {
namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Names may hold letters, digits, "_" and any non-ASCII character (Japanese names).
bool is_name_char(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '_' || c >= 0x80; }

class Lexer {
public:
    Lexer(std::string_view text, Diagnostics& diags, SourcePos origin)
        : s_(text), diags_(diags), line_(origin.line), col_base_(origin.col - 1), col_(origin.col) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            skip_space();
            Token t;
            t.pos = pos();
            if (i_ >= s_.size()) {
                t.kind = Tok::End;
                out.push_back(std::move(t));
                return out;
            }
            if (!next(t, out)) continue;
            out.push_back(std::move(t));
        }
    }

private:
    std::string_view s_;
    Diagnostics& diags_;
    size_t i_ = 0;
    size_t line_start_ = 0;
    int line_;
    int col_base_; // columns before the text on its first line
    // col_ is the column of byte col_at_; pos() moves this pair forward instead of recounting from
    // the line start.
    size_t col_at_ = 0;
    int col_ = 1;

    // Past the end this reads 0, so lookaheads such as at(i_ + 2) need no bounds check of their
    // own.
    unsigned char at(size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : 0; }

    // Columns count characters; the count runs on from the last position asked for, so a long
    // line costs no more than its length.
    SourcePos pos() {
        // The cursor restarts at the line start when a newline has passed it or when i_ has moved
        // back behind it, as story() does. The origin column offset applies only on the text's
        // first line.
        if (col_at_ < line_start_ || col_at_ > i_) {
            col_at_ = line_start_;
            col_ = 1 + (line_start_ == 0 ? col_base_ : 0);
        }
        for (; col_at_ < i_ && col_at_ < s_.size(); ++col_at_)
            if ((static_cast<unsigned char>(s_[col_at_]) & 0xC0) != 0x80) ++col_;
        return {line_, col_};
    }
    // k is the index of the '\n'; the next line starts after it. The origin offset is dropped
    // because it belongs to the first line only.
    void newline_at(size_t k) {
        ++line_;
        line_start_ = k + 1;
        col_base_ = 0;
        col_at_ = line_start_;
        col_ = 1;
    }

    void skip_space() {
        while (i_ < s_.size()) {
            unsigned char c = at(i_);
            if (c == '\n') {
                newline_at(i_);
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && at(i_ + 1) == '/') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (c == '/' && at(i_ + 1) == '*') {
                SourcePos start = pos();
                i_ += 2;
                while (i_ < s_.size() && !(s_[i_] == '*' && at(i_ + 1) == '/')) {
                    if (s_[i_] == '\n') newline_at(i_);
                    ++i_;
                }
                // An unclosed comment has already used up the rest of the text, so the loop ends
                // after the report.
                if (i_ >= s_.size()) diags_.error(start, "comment is not closed");
                else i_ += 2;
            } else if (c == 0xEF && at(i_ + 1) == 0xBB && at(i_ + 2) == 0xBF && i_ == 0) {
                // A byte-order mark is skipped only at index 0.
                i_ += 3; // a byte-order mark
            } else {
                break;
            }
        }
    }

    // A type suffix: "$#", "%#", "#", "$", "%" (and "!" for function names).
    void take_suffix(bool function_name) {
        unsigned char c = at(i_);
        // "$#" and "%#" are tested first so the two-character suffix is taken as one. Otherwise
        // the "#" would be left to start a new token.
        if ((c == '$' || c == '%') && at(i_ + 1) == '#') i_ += 2;
        else if (c == '$' || c == '%' || c == '#' || (function_name && c == '!')) i_ += 1;
    }
    void take_group() {
        // A group is taken only when a name character follows "@", so a lone "@" is left for the
        // next token.
        if (at(i_) == '@' && is_name_char(at(i_ + 1))) {
            ++i_;
            while (is_name_char(at(i_))) ++i_;
        }
    }

    // Decides whether "%" is the modulo operator or a variable sigil. After a token that ends a
    // value (a variable, a literal, ")", "]" or a postfix "++"/"--") it is an operator. In "_a %b"
    // it is modulo; in "x = %b" it starts the variable "%b".
    static bool is_operand_end(const std::vector<Token>& out) {
        if (out.empty()) return false;
        const Token& t = out.back();
        if (t.kind == Tok::Var || t.kind == Tok::Int || t.kind == Tok::Float || t.kind == Tok::String) return true;
        if (t.kind == Tok::Punct) return t.text == ")" || t.text == "]" || t.text == "++" || t.text == "--";
        return false;
    }

    // Reads one token into t; false when nothing was produced (an error was reported).
    bool next(Token& t, std::vector<Token>& out) {
        unsigned char c = at(i_);
        size_t start = i_;
        // A sigil makes a variable only when a name character follows. Otherwise "%" falls through
        // to punctuation, and "#", "@" or "_" alone are reported as unexpected.
        bool sigil = c == '#' || c == '@' || c == '_' || (c == '%' && !is_operand_end(out));
        if (sigil && is_name_char(at(i_ + 1))) {
            ++i_;
            while (is_name_char(at(i_))) ++i_;
            // false: variables never take the "!" suffix; only function names (below) do.
            take_suffix(false);
            take_group();
            t.kind = Tok::Var;
            t.text = std::string(s_.substr(start, i_ - start));
            return true;
        }
        if (is_alpha(c)) {
            while (is_name_char(at(i_))) ++i_;
            take_suffix(true);
            take_group();
            t.kind = Tok::Ident;
            t.text = std::string(s_.substr(start, i_ - start));
            if (t.text == "story") return story(t);
            return true;
        }
        // ".5" is also a number, but "." alone matches no punctuation and is reported.
        if (is_digit(c) || (c == '.' && is_digit(at(i_ + 1)))) return number(t);
        if (c == '"') return string(t);
        static const char* const kPuncts[] = {"<<=", ">>=", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "+=",
                                              "-=", "*=", "/=", "%=", "&=", "^=", "|=", "++", "--", "(", ")",
                                              "{", "}", "[", "]", ",", ";", ":", "+", "-", "*", "/", "%",
                                              "<", ">", "=", "&", "^", "|", "!", "~"};
        // The first match in table order wins, and longer operators are listed before their
        // prefixes. So "<<=" is one token, not "<<" followed by "=".
        for (const char* p : kPuncts) {
            std::string_view ps(p);
            if (s_.substr(i_, ps.size()) == ps) {
                i_ += ps.size();
                t.kind = Tok::Punct;
                t.text = std::string(ps);
                return true;
            }
        }
        SourcePos here = pos();
        size_t len = 1;
        // The length comes from the UTF-8 lead byte, so the whole character is quoted and skipped:
        // 0xC0 and up gives 2, 0xE0 and up gives 3, 0xF0 and up gives 4. A stray continuation byte
        // gives 1.
        if (c >= 0xC0) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        diags_.error(here, "unexpected character '" + std::string(s_.substr(i_, len)) + "'");
        i_ += len;
        return false;
    }

    bool number(Token& t) {
        SourcePos here = pos();
        size_t start = i_;
        if (at(i_) == '0' && (at(i_ + 1) == 'x' || at(i_ + 1) == 'X')) {
            i_ += 2;
            uint64_t v = 0;
            size_t digits = 0;
            for (;; ++i_, ++digits) {
                unsigned char c = at(i_);
                int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                if (d < 0) break;
                v = v * 16 + d;
                // Once past 32 bits the value is pinned at 2^32. A long digit run therefore cannot
                // wrap the 64-bit sum and still fails the range test below. "0x100000000" ends
                // here.
                if (v > 0xFFFFFFFFull) v = 0x100000000ull;
            }
            t.kind = Tok::Int;
            t.text = std::string(s_.substr(start, i_ - start));
            if (digits == 0 || v > 0xFFFFFFFFull) {
                // Reported; the token stays so that the parser goes on without echo errors.
                diags_.error(here, digits == 0 ? "hexadecimal number without digits" : "number does not fit in 32 bits");
                return true;
            }
            // Any 32-bit pattern is accepted and reinterpreted as signed, so 0xFFFFFFFF gives -1.
            t.int_value = static_cast<int32_t>(static_cast<uint32_t>(v));
            // A name character right after the digits (as in "0x1g") makes bad_suffix() report it
            // and drop the token.
            return !is_name_char(at(i_)) || bad_suffix(here);
        }
        while (is_digit(at(i_))) ++i_;
        bool is_float = false;
        // The dot makes a float only when a digit follows it.
        if (at(i_) == '.' && is_digit(at(i_ + 1))) {
            is_float = true;
            ++i_;
            while (is_digit(at(i_))) ++i_;
        }
        // An exponent needs a digit after "e", with an optional sign in between. In "1e" the "e"
        // is left and reported by bad_suffix(). The i_ += 2 skips "e" and either the sign or the
        // first digit.
        if ((at(i_) == 'e' || at(i_) == 'E') &&
            (is_digit(at(i_ + 1)) || ((at(i_ + 1) == '+' || at(i_ + 1) == '-') && is_digit(at(i_ + 2))))) {
            is_float = true;
            i_ += 2;
            while (is_digit(at(i_))) ++i_;
        }
        t.text = std::string(s_.substr(start, i_ - start));
        if (is_float) {
            t.kind = Tok::Float;
            double d = std::strtod(t.text.c_str(), nullptr);
            // The range is checked after narrowing to float: "1e39" fits a double but not a float.
            // The token keeps kind Float but its value is not set.
            if (!std::isfinite(static_cast<float>(d))) {
                diags_.error(here, "number is too large for a float");
                return true;
            }
            t.float_value = static_cast<float>(d);
        } else {
            t.kind = Tok::Int;
            // Up to 2147483648: the largest only as the operand of a unary minus (checked later).
            uint64_t v = 0;
            for (char ch : t.text) {
                v = v * 10 + static_cast<uint64_t>(ch - '0');
                // The loop stops as soon as the value passes 32 bits, so a long digit string
                // cannot overflow v.
                if (v > 0xFFFFFFFFull) break;
            }
            // 2147483648 is let through so that "-2147483648" can be written. The cast below wraps
            // it to -2147483648.
            if (v > 2147483648ull) {
                diags_.error(here, "number does not fit in 32 bits");
                return true;
            }
            t.int_value = static_cast<int32_t>(static_cast<uint32_t>(v));
        }
        return !is_name_char(at(i_)) || bad_suffix(here);
    }
    // The rest of the name characters are consumed, so "12abc" gives one error. Returning false
    // leaves the number out of the token list.
    bool bad_suffix(SourcePos here) {
        diags_.error(here, "letters right after a number");
        while (is_name_char(at(i_))) ++i_;
        return false;
    }

    bool string(Token& t) {
        SourcePos here = pos();
        ++i_;
        std::string v;
        for (;;) {
            // A newline or the end of text before the closing quote is reported at the opening
            // quote. The token is still made from what was read.
            if (i_ >= s_.size() || s_[i_] == '\n') {
                diags_.error(here, "string is not closed on its line");
                break;
            }
            char c = s_[i_++];
            if (c == '"') break;
            if (c != '\\') {
                // Bytes are copied as they are, so UTF-8 text passes through unchanged.
                v += c;
                continue;
            }
            // A backslash as the last byte reads as '\0'. It is reported with an empty character.
            char e = i_ < s_.size() ? s_[i_++] : '\0';
            switch (e) {
            case 'n': v += '\n'; break;
            case 't': v += '\t'; break;
            case 'r': v += '\r'; break;
            case '\\': v += '\\'; break;
            case '"': v += '"'; break;
            default:
                // An unknown escape is reported at the position after it and adds nothing to the
                // value.
                diags_.error(pos(), std::string("unknown escape '\\") + (e ? std::string(1, e) : std::string()) + "'");
                break;
            }
        }
        t.kind = Tok::String;
        t.text = std::move(v);
        return true;
    }

    // "story" then "{" as the last thing on its line: the lines up to a line holding "}" alone.
    bool story(Token& t) {
        // The lookahead uses k and leaves i_ alone, so when no block follows, "story" stays an
        // ordinary name.
        size_t k = i_;
        while (at(k) == ' ' || at(k) == '\t') ++k;
        if (at(k) != '{') return true; // an ordinary name
        ++k;
        while (at(k) == ' ' || at(k) == '\t' || at(k) == '\r') ++k;
        // A "//" comment may follow the "{" on the same line.
        if (at(k) == '/' && at(k + 1) == '/')
            while (k < s_.size() && s_[k] != '\n') ++k;
        if (k < s_.size() && s_[k] != '\n') return true; // "story {" with more on the line: not a block
        SourcePos open = t.pos;
        i_ = k;
        t.kind = Tok::Story;
        for (;;) {
            if (i_ >= s_.size()) {
                diags_.error(open, "story block is not closed (a line holding only '}' ends it)");
                return true;
            }
            // i_ is on a '\n' here: first at k, and after that at the end of the previous line.
            newline_at(i_);
            ++i_;
            size_t end = i_;
            while (end < s_.size() && s_[end] != '\n') ++end;
            // Spaces and tabs are trimmed from both ends, and a '\r' from the end, so CRLF files
            // and indented blocks work.
            size_t b = i_, e = end;
            while (b < e && (s_[b] == ' ' || s_[b] == '\t')) ++b;
            while (e > b && (s_[e - 1] == ' ' || s_[e - 1] == '\t' || s_[e - 1] == '\r')) --e;
            std::string_view content = s_.substr(b, e - b);
            // i_ is moved to the trimmed start only to get that column from pos(), and then to the
            // end of the line.
            i_ = b;
            SourcePos at_text = pos();
            i_ = end;
            // Only a line that is exactly "}" after trimming closes the block; "} x" is a story
            // line.
            if (content == "}") return true;
            // Blank lines add nothing to the token.
            if (!content.empty()) t.story.push_back({at_text, std::string(content)});
        }
    }
};

} // namespace

// A fresh Lexer is made per call. The story-line parser calls this again on bracket contents, with
// `origin` at the bracket.
std::vector<Token> lex(std::string_view text, Diagnostics& diags, SourcePos origin) {
    return Lexer(text, diags, origin).run();
}

} // namespace tavrin::compiler
