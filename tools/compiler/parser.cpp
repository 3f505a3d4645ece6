/*
 * A recursive-descent parser that turns a token vector into a Program of functions with statement
 * trees, or into one expression or a comma-separated list. error() records a diagnostic and throws
 * ParseError, and fixed recovery points catch it. program() skips to the next file-level keyword,
 * statement_recovering() skips to the end of the statement, and whole_expression()/whole_list()
 * return null or empty. depth_ counts nesting through the Nest guard and through binary operator
 * chains, and stops input that nests too deeply. Story tokens are split into text, value and
 * control pieces. The bracket contents are lexed again and parsed by a fresh Parser that shares
 * the same Diagnostics.
 */
#include "parser.h"

#include "lexer.h"

namespace tavrin::compiler {

namespace {

// Carries nothing: the message is already in Diagnostics when it is thrown.
struct ParseError {};

// The text is a whole Var token: the sigil is its first character, the bare part runs up to "@",
// and the group follows "@". For "_n%@g" this gives sigil '_', bare "_n%" and group "g". The type
// is read from the suffix of the bare part.
VarName make_var_name(const std::string& text) {
    VarName v;
    v.sigil = text[0];
    size_t at = text.find('@', 1);
    v.bare = text.substr(0, at);
    if (at != std::string::npos) v.group = text.substr(at + 1);
    v.type = type_of_suffix(v.bare);
    return v;
}

class Parser {
public:
    Parser(const std::vector<Token>& toks, Diagnostics& diags) : t_(toks), diags_(diags) {}

    Program program() {
        Program p;
        // Functions belong to "GLOBAL" until a "group NAME;" line changes the group for those that
        // follow.
        std::string group = "GLOBAL";
        // Parsing stops early once Diagnostics reports that it is full.
        while (!at_end() && !diags_.full()) {
            try {
                if (accept_word("group")) {
                    const Token& g = expect(Tok::Ident, "a group name");
                    if (g.text.find('@') != std::string::npos || type_of_suffix(g.text + "x") != Type::Int)
                        error(g.pos, "a group name is a plain name");
                    group = g.text;
                    expect_punct(";");
                } else if (is_word("func") || is_word("entry") || is_word("extern")) {
                    p.functions.push_back(function(group));
                } else {
                    error(cur().pos, "expected 'func', 'entry func', 'extern func' or 'group' at file level");
                }
            } catch (ParseError&) {
                // depth_ is reset because the increments binary() makes are not undone when an
                // exception leaves it; Nest destructors undo only their own.
                depth_ = 0;
                // Resume at the next function.
                while (!at_end() && !is_word("func") && !is_word("entry") && !is_word("extern") && !is_word("group"))
                    ++i_;
            }
        }
        return p;
    }

    // The whole token list must be one expression. On failure the error is already reported and
    // null comes back.
    ExprPtr whole_expression() {
        try {
            ExprPtr e = expression();
            if (!at_end()) error(cur().pos, "unexpected '" + cur().text + "' after the expression");
            return e;
        } catch (ParseError&) {
            return nullptr;
        }
    }
    // No tokens gives an empty list, as for a control code without operands. A failed parse also
    // gives an empty list.
    std::vector<ExprPtr> whole_list() {
        std::vector<ExprPtr> out;
        try {
            if (at_end()) return out;
            out.push_back(expression());
            while (accept_punct(",")) out.push_back(expression());
            if (!at_end()) error(cur().pos, "unexpected '" + cur().text + "'");
        } catch (ParseError&) {
            out.clear();
        }
        return out;
    }

private:
    const std::vector<Token>& t_;
    Diagnostics& diags_;
    size_t i_ = 0;
    // Current nesting, checked against kMaxNesting so that deeply nested input stops with an error
    // instead of recursing without bound.
    int depth_ = 0;

    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser, SourcePos pos) : p(parser) {
            // When the limit is passed, the guard undoes its own increment before error() throws.
            // A constructor that throws does not run the destructor.
            if (++p.depth_ > kMaxNesting) {
                --p.depth_;
                p.error(pos, "nesting is too deep");
            }
        }
        ~Nest() { --p.depth_; }
    };

    // Reading past the end keeps returning the last token, which is End in lexer output. The token
    // vector must not be empty.
    const Token& cur() const { return t_[i_ < t_.size() ? i_ : t_.size() - 1]; }
    const Token& peek(size_t k = 1) const { return t_[i_ + k < t_.size() ? i_ + k : t_.size() - 1]; }
    bool at_end() const { return cur().kind == Tok::End; }
    bool is_punct(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
    bool is_word(const char* w) const { return cur().kind == Tok::Ident && cur().text == w; }
    bool accept_punct(const char* p) {
        if (!is_punct(p)) return false;
        ++i_;
        return true;
    }
    bool accept_word(const char* w) {
        if (!is_word(w)) return false;
        ++i_;
        return true;
    }
    [[noreturn]] void error(SourcePos pos, std::string msg) {
        diags_.error(pos, std::move(msg));
        throw ParseError{};
    }
    std::string describe(const Token& t) const {
        switch (t.kind) {
        case Tok::End: return "the end of the file";
        case Tok::String: return "a string";
        case Tok::Story: return "a story block";
        default: return "'" + t.text + "'";
        }
    }
    void expect_punct(const char* p) {
        if (!accept_punct(p)) error(cur().pos, std::string("expected '") + p + "' but found " + describe(cur()));
    }
    const Token& expect(Tok kind, const char* what) {
        if (cur().kind != kind) error(cur().pos, std::string("expected ") + what + " but found " + describe(cur()));
        // The returned reference points into the token vector and stays valid while that vector
        // lives.
        return t_[i_++];
    }

    // --- Functions ---------------------------------------------------------------------------
    Function function(const std::string& group) {
        // Three forms: "extern func NAME(params);" has no body, "entry func" marks an entry, and a
        // plain "func" is an ordinary function. A name "f@grp" puts the function in group grp and
        // ignores the current group. The result type comes from the name's suffix.
        Function f;
        f.pos = cur().pos;
        if (accept_word("extern")) f.external = true;
        else if (accept_word("entry")) f.entry = true;
        if (!accept_word("func")) error(cur().pos, "expected 'func'");
        const Token& name = expect(Tok::Ident, "a function name");
        size_t at = name.text.find('@');
        f.name = name.text.substr(0, at);
        f.group = at == std::string::npos ? group : name.text.substr(at + 1);
        f.result = type_of_suffix(f.name);
        expect_punct("(");
        if (!is_punct(")")) {
            do {
                const Token& p = expect(Tok::Var, "a parameter (a local name such as _count)");
                VarName v = make_var_name(p.text);
                // Parameters must be plain locals: the '_' sigil and no group.
                if (v.sigil != '_' || !v.group.empty()) error(p.pos, "a parameter is a local name such as _count");
                f.params.push_back({v, p.pos});
            } while (accept_punct(","));
        }
        expect_punct(")");
        if (f.external) {
            expect_punct(";");
            return f;
        }
        f.body = block_body();
        return f;
    }

    // "{" statements "}"
    std::vector<StmtPtr> block_body() {
        // Each statement goes through statement_recovering(), so one bad statement does not end
        // the block. Reaching End throws to program()'s recovery.
        expect_punct("{");
        std::vector<StmtPtr> body;
        while (!is_punct("}")) {
            if (at_end()) error(cur().pos, "expected '}' before the end of the file");
            if (StmtPtr s = statement_recovering()) body.push_back(std::move(s));
        }
        // Consumes the closing "}".
        ++i_;
        return body;
    }

    StmtPtr statement_recovering() {
        size_t start = i_;
        // The depth is saved so it can be restored; binary() chains leave their increments behind
        // when they throw.
        int depth = depth_;
        try {
            return statement();
        } catch (ParseError&) {
            depth_ = depth;
            // Once diagnostics are full, the error is passed upward so that parsing stops instead
            // of skipping on.
            if (diags_.full()) throw;
            // Skip to the end of the statement; a "}" is left for the enclosing block.
            if (i_ == start && !is_punct("}")) ++i_;
            int depth = 0;
            // The skip ends after a ";" outside braces, before an unmatched "}", or at a Story
            // token, which starts a new statement.
            while (!at_end() && cur().kind != Tok::Story) {
                if (is_punct(";") && depth == 0) {
                    ++i_;
                    break;
                }
                if (is_punct("{")) ++depth;
                if (is_punct("}")) {
                    if (depth == 0) break;
                    --depth;
                }
                ++i_;
            }
            return nullptr;
        }
    }

    // A statement used as the body of if/while/for: a block or one statement.
    std::vector<StmtPtr> sub_statement() {
        std::vector<StmtPtr> out;
        // A braced body gives its statements directly; any other body becomes a one-element list.
        // Errors here are not recovered; they reach the enclosing statement_recovering().
        if (is_punct("{")) return block_body();
        out.push_back(statement());
        return out;
    }

    StmtPtr make(Stmt::Kind k, SourcePos pos) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->pos = pos;
        return s;
    }

    StmtPtr statement() {
        SourcePos pos = cur().pos;
        Nest nest(*this, pos);
        if (cur().kind == Tok::Story) {
            auto s = make(Stmt::Story, pos);
            for (const StoryLine& line : cur().story) s->story.push_back(story_line(line));
            ++i_;
            return s;
        }
        if (is_punct("{")) {
            auto s = make(Stmt::Block, pos);
            s->body = block_body();
            return s;
        }
        // A lone ";" becomes an empty Block.
        if (accept_punct(";")) return make(Stmt::Block, pos);
        if (accept_word("var")) {
            auto s = make(Stmt::VarDecl, pos);
            do {
                const Token& v = expect(Tok::Var, "a local name such as _count");
                Stmt::Decl d{make_var_name(v.text), v.pos, nullptr};
                // Every name after "var" must be a local without a group. An initializer after "="
                // is optional.
                if (d.name.sigil != '_' || !d.name.group.empty())
                    error(v.pos, "'var' declares locals, whose names begin with '_'");
                if (accept_punct("=")) d.init = expression();
                s->decls.push_back(std::move(d));
            } while (accept_punct(","));
            expect_punct(";");
            return s;
        }
        if (accept_word("if")) {
            auto s = make(Stmt::If, pos);
            s->expr = condition();
            s->body = sub_statement();
            // The inner if's statement() tries "else" first, so an "else" goes with the nearest
            // "if".
            if (accept_word("else")) s->other = sub_statement();
            return s;
        }
        if (accept_word("while")) {
            auto s = make(Stmt::While, pos);
            s->expr = condition();
            s->body = sub_statement();
            return s;
        }
        if (accept_word("do")) {
            auto s = make(Stmt::DoWhile, pos);
            s->body = sub_statement();
            if (!accept_word("while")) error(cur().pos, "expected 'while' after the body of 'do'");
            s->expr = condition();
            expect_punct(";");
            return s;
        }
        if (accept_word("for")) {
            auto s = make(Stmt::For, pos);
            expect_punct("(");
            // All three parts of a for are optional; a missing condition leaves expr null.
            if (!is_punct(";")) s->init = expression();
            expect_punct(";");
            if (!is_punct(";")) s->expr = expression();
            expect_punct(";");
            if (!is_punct(")")) s->step = expression();
            expect_punct(")");
            s->body = sub_statement();
            return s;
        }
        if (accept_word("break")) {
            expect_punct(";");
            return make(Stmt::Break, pos);
        }
        if (accept_word("continue")) {
            expect_punct(";");
            return make(Stmt::Continue, pos);
        }
        if (accept_word("return")) {
            auto s = make(Stmt::Return, pos);
            if (!is_punct(";")) s->expr = expression();
            expect_punct(";");
            return s;
        }
        if (accept_word("switch")) return switch_statement(pos);
        if (accept_word("interruptible")) {
            auto s = make(Stmt::Interruptible, pos);
            s->body = block_body();
            // The body must be followed by one or more "on NAME { ... }" handlers.
            while (is_word("on")) {
                ++i_;
                const Token& n = expect(Tok::Ident, "decide, cancel, skip or any");
                if (n.text != "decide" && n.text != "cancel" && n.text != "skip" && n.text != "any")
                    error(n.pos, "unknown interrupt '" + n.text + "': use decide, cancel, skip or any");
                // A name already handled, or "any" together with any other handler, is refused.
                // For "on decide {...} on any {...}" the error points at "any".
                for (const Handler& h : s->handlers)
                    if (h.name == n.text || h.name == "any" || n.text == "any")
                        error(n.pos, "interrupt '" + n.text + "' is handled twice");
                Handler h{n.text, n.pos, {}};
                h.body = block_body();
                s->handlers.push_back(std::move(h));
            }
            if (s->handlers.empty()) error(cur().pos, "expected 'on decide', 'on cancel', 'on skip' or 'on any'");
            return s;
        }
        if (accept_word("block")) {
            auto s = make(Stmt::SkipBlock, pos);
            s->body = block_body();
            return s;
        }
        if (accept_word("skip_block")) {
            expect_punct(";");
            return make(Stmt::SkipToEnd, pos);
        }
        if (accept_word("finally")) {
            auto s = make(Stmt::Finally, pos);
            s->body = block_body();
            return s;
        }
        if (accept_word("nop")) {
            expect_punct(";");
            return make(Stmt::Nop, pos);
        }
        // A stray "else", "case" or "default" gets its own message instead of failing as an
        // expression.
        if (is_word("else")) error(pos, "'else' without 'if'");
        if (is_word("case") || is_word("default")) error(pos, "'" + cur().text + "' outside a switch");
        auto s = make(Stmt::ExprStmt, pos);
        s->expr = expression();
        expect_punct(";");
        return s;
    }

    ExprPtr condition() {
        expect_punct("(");
        ExprPtr e = expression();
        expect_punct(")");
        return e;
    }

    // Each arm has one or more label lines followed by statements up to the next label or "}".
    // Consecutive "case"/"default" lines all join the same arm. "case 1, 3 to 5, >= 10:" gives
    // Equal, Range and GreaterEqual labels.
    StmtPtr switch_statement(SourcePos pos) {
        auto s = make(Stmt::Switch, pos);
        s->expr = condition();
        expect_punct("{");
        while (!accept_punct("}")) {
            if (at_end()) error(cur().pos, "expected '}' before the end of the file");
            // Statements before the first label are refused.
            if (!is_word("case") && !is_word("default"))
                error(cur().pos, "expected 'case' or 'default' in the switch");
            SwitchArm arm;
            while (is_word("case") || is_word("default")) {
                CaseLabel l;
                l.pos = cur().pos;
                if (accept_word("default")) {
                    l.kind = CaseLabel::Default;
                    arm.labels.push_back(std::move(l));
                } else {
                    ++i_;
                    do {
                        CaseLabel c;
                        c.pos = cur().pos;
                        if (accept_punct("<=")) c.kind = CaseLabel::LessEqual;
                        else if (accept_punct(">=")) c.kind = CaseLabel::GreaterEqual;
                        else if (accept_punct("<")) c.kind = CaseLabel::Less;
                        else if (accept_punct(">")) c.kind = CaseLabel::Greater;
                        c.value = expression();
                        // "to" is taken only after a plain value. In "case < 3 to 5" the "to" is
                        // left, and the ":" expected next is reported missing.
                        if (c.kind == CaseLabel::Equal && accept_word("to")) {
                            c.kind = CaseLabel::Range;
                            c.high = expression();
                        }
                        arm.labels.push_back(std::move(c));
                    } while (accept_punct(","));
                }
                expect_punct(":");
            }
            while (!is_word("case") && !is_word("default") && !is_punct("}")) {
                if (at_end()) error(cur().pos, "expected '}' before the end of the file");
                // Arm bodies use the same per-statement recovery as blocks.
                if (StmtPtr st = statement_recovering()) arm.body.push_back(std::move(st));
            }
            s->arms.push_back(std::move(arm));
        }
        return s;
    }

    // --- Story lines -------------------------------------------------------------------------
    // Text with "[code operands]" control codes and "{expression}" values; "[[", "]]", "{{" and
    // "}}" stand for the bracket itself.
    StoryLineAst story_line(const StoryLine& line) {
        StoryLineAst out;
        out.pos = line.pos;
        const std::string& s = line.text;
        std::string text;
        SourcePos text_pos = line.pos;
        // Positions are asked for in increasing order: count characters on from the last one.
        size_t counted = 0;
        int col = line.pos.col;
        auto col_at = [&](size_t k) {
            for (; counted < k; ++counted)
                if ((static_cast<unsigned char>(s[counted]) & 0xC0) != 0x80) ++col;
            return SourcePos{line.pos.line, col};
        };
        auto flush = [&] {
            if (!text.empty()) out.pieces.push_back({StoryPiece::Text, text_pos, text, {}});
            text.clear();
        };
        // A story line that starts with "//" gives no pieces.
        if (s.rfind("//", 0) == 0) return out; // a comment line
        for (size_t k = 0; k < s.size();) {
            char c = s[k];
            // A doubled bracket adds one bracket to the text: "a [[b]]" gives the text "a [b]".
            if ((c == '[' || c == '{' || c == ']' || c == '}') && k + 1 < s.size() && s[k + 1] == c) {
                if (text.empty()) text_pos = col_at(k);
                text += c;
                k += 2;
                continue;
            }
            if (c == '[' || c == '{') {
                char close = c == '[' ? ']' : '}';
                size_t end = k + 1;
                bool quoted = false;
                // Inside double quotes the closing bracket does not end the piece, and a backslash
                // skips the character after it. '[say "a]b"]' has the contents 'say "a]b"'.
                while (end < s.size() && (quoted || s[end] != close)) {
                    if (s[end] == '"') quoted = !quoted;
                    else if (s[end] == '\\' && quoted) ++end;
                    ++end;
                }
                SourcePos here = col_at(k);
                // An unclosed bracket is reported and the line stops there. Pending text and the
                // rest of the line are not added.
                if (end >= s.size()) {
                    diags_.error(here, std::string("'") + c + "' is not closed on this line (write '" + c + c +
                                           "' for the character itself)");
                    return out;
                }
                flush();
                std::string inner = s.substr(k + 1, end - k - 1);
                // The contents are lexed with their own column as origin, so errors inside point
                // at the real place on the line.
                SourcePos inner_pos = col_at(k + 1);
                if (c == '{') {
                    StoryPiece p{StoryPiece::Value, here, {}, {}};
                    std::vector<Token> toks = lex(inner, diags_, inner_pos);
                    // A value piece is added only when its expression parsed; otherwise the error
                    // has already been reported.
                    if (ExprPtr e = Parser(toks, diags_).whole_expression()) {
                        p.args.push_back(std::move(e));
                        out.pieces.push_back(std::move(p));
                    }
                } else {
                    control_piece(inner, inner_pos, here, out);
                }
                k = end + 1;
                continue;
            }
            // A closing bracket without an opener is reported and skipped, and the text goes on.
            if (c == ']' || c == '}') {
                diags_.error(col_at(k), std::string("stray '") + c + "' (write '" + c + c + "' for the character itself)");
                ++k;
                continue;
            }
            if (text.empty()) text_pos = col_at(k);
            text += c;
            ++k;
        }
        flush();
        return out;
    }

    void control_piece(const std::string& inner, SourcePos inner_pos, SourcePos here, StoryLineAst& out) {
        std::vector<Token> toks = lex(inner, diags_, inner_pos);
        // The first token must be the code name. "[]" lexes to End alone and is reported here.
        if (toks.empty() || toks[0].kind != Tok::Ident) {
            diags_.error(here, "expected a control code name after '['");
            return;
        }
        StoryPiece p{StoryPiece::Control, here, toks[0].text, {}};
        std::vector<Token> rest(toks.begin() + 1, toks.end());
        // whole_list() returns an empty list both for no operands and for a failure. Counting
        // diagnostics tells "[wait]" from a failed list, and the piece is kept only when no new
        // diagnostic appeared.
        size_t before = diags_.list().size();
        p.args = Parser(rest, diags_).whole_list();
        if (diags_.list().size() == before) out.pieces.push_back(std::move(p));
    }

    // --- Expressions -------------------------------------------------------------------------
    ExprPtr make_expr(Expr::Kind k, SourcePos pos) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = pos;
        return e;
    }

    ExprPtr expression() {
        Nest nest(*this, cur().pos);
        ExprPtr left = binary(0);
        static const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "^=", "|="};
        for (const char* op : kAssign) {
            if (is_punct(op)) {
                SourcePos pos = cur().pos;
                // Assignment is checked here, after the whole left operand. binary() has no
                // precedence for "=" and its compound forms, so it stops in front of them. The
                // left side must be a variable or an array element.
                if (left->kind != Expr::Var && left->kind != Expr::Index)
                    error(pos, std::string("the left side of '") + op + "' is not a variable or an array element");
                ++i_;
                auto e = make_expr(Expr::Assign, pos);
                e->text = op;
                e->args.push_back(std::move(left));
                // The right side is parsed by expression() again, so assignment groups to the
                // right: "a = b = 1" is a = (b = 1).
                e->args.push_back(expression());
                return e;
            }
        }
        return left;
    }

    // A higher number binds tighter. -1 means the token is not a binary operator and ends the loop
    // in binary().
    static int precedence(const std::string& op) {
        static const struct { const char* op; int prec; } kTable[] = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {"<=", 7},
            {">", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
        };
        for (const auto& row : kTable)
            if (op == row.op) return row.prec;
        return -1;
    }

    // Precedence climbing: the right operand is read with prec + 1, so equal precedence groups
    // left. For "1 + 2 * 3", binary(0) reads 1, sees "+" (9) and calls binary(10), which takes 2 *
    // 3; the result is 1 + (2 * 3).
    ExprPtr binary(int min_prec) {
        ExprPtr left = unary();
        // A chain "a + b + c ..." nests to the left: each operator counts as a level.
        int chained = 0;
        for (;;) {
            if (cur().kind != Tok::Punct) break;
            int prec = precedence(cur().text);
            if (prec < 0 || prec < min_prec) break;
            auto e = make_expr(Expr::Binary, cur().pos);
            e->text = cur().text;
            ++i_;
            // Each operator in a chain counts toward the nesting limit. The count is given back
            // all at once below, so it is not undone when an error is thrown.
            if (++depth_ > kMaxNesting) error(e->pos, "nesting is too deep");
            ++chained;
            e->args.push_back(std::move(left));
            e->args.push_back(binary(prec + 1));
            left = std::move(e);
        }
        depth_ -= chained;
        return left;
    }

    ExprPtr unary() {
        SourcePos pos = cur().pos;
        Nest nest(*this, pos);
        // Prefix operators recurse into unary(), so "- -x" and "!~x" nest.
        for (const char* op : {"-", "+", "!", "~"}) {
            if (accept_punct(op)) {
                auto e = make_expr(Expr::Unary, pos);
                e->text = op;
                e->args.push_back(unary());
                return e;
            }
        }
        for (const char* op : {"++", "--"}) {
            if (accept_punct(op)) {
                auto e = make_expr(Expr::IncDec, pos);
                e->text = op;
                e->prefix = true;
                // Prefix "++"/"--" applies to postfix(), so "++_a[1]" increments the element. The
                // target must be a variable or an element.
                e->args.push_back(postfix());
                if (e->args[0]->kind != Expr::Var && e->args[0]->kind != Expr::Index)
                    error(pos, std::string("'") + op + "' needs a variable or an array element");
                return e;
            }
        }
        // In operand position "&" takes a function name (suffix and group included) and gives its
        // hash; a binary "&" is handled by binary().
        if (accept_punct("&")) {
            const Token& n = expect(Tok::Ident, "a function name after '&'");
            auto e = make_expr(Expr::HashOf, pos);
            e->text = n.text;
            return e;
        }
        return postfix();
    }

    ExprPtr postfix() {
        ExprPtr e = primary();
        // Only a plain variable can be indexed. At least one index is always parsed, and more than
        // three is refused.
        if (e->kind == Expr::Var && is_punct("[")) {
            auto idx = make_expr(Expr::Index, cur().pos);
            ++i_;
            idx->var = e->var;
            idx->pos = e->pos;
            do idx->args.push_back(expression());
            while (accept_punct(","));
            expect_punct("]");
            if (idx->args.size() > 3) error(idx->pos, "an array element takes 1 to 3 indexes");
            e = std::move(idx);
        }
        // At most one postfix "++" or "--" is taken.
        for (const char* op : {"++", "--"}) {
            if (is_punct(op)) {
                auto inc = make_expr(Expr::IncDec, cur().pos);
                if (e->kind != Expr::Var && e->kind != Expr::Index)
                    error(cur().pos, std::string("'") + op + "' needs a variable or an array element");
                ++i_;
                inc->text = op;
                inc->args.push_back(std::move(e));
                return inc;
            }
        }
        return e;
    }

    ExprPtr primary() {
        const Token& t = cur();
        switch (t.kind) {
        case Tok::Int: {
            auto e = make_expr(Expr::IntLit, t.pos);
            e->int_value = t.int_value;
            e->text = t.text;
            ++i_;
            return e;
        }
        case Tok::Float: {
            auto e = make_expr(Expr::FloatLit, t.pos);
            e->float_value = t.float_value;
            ++i_;
            return e;
        }
        case Tok::String: {
            auto e = make_expr(Expr::StrLit, t.pos);
            e->text = t.text;
            ++i_;
            return e;
        }
        case Tok::Var: {
            auto e = make_expr(Expr::Var, t.pos);
            e->var = make_var_name(t.text);
            ++i_;
            return e;
        }
        case Tok::Ident: {
            SourcePos pos = t.pos;
            std::string name = t.text;
            ++i_;
            // A name in value position must be a call: "f(...)", or a cast "int(...)"/"float(...)"
            // with exactly one operand.
            if (!is_punct("(")) error(pos, "'" + name + "' is not a value (a call needs '(')");
            ++i_;
            if (name == "int" || name == "float") {
                auto e = make_expr(Expr::Cast, pos);
                e->text = name;
                e->args.push_back(expression());
                expect_punct(")");
                return e;
            }
            auto e = make_expr(Expr::Call, pos);
            e->text = name;
            if (!is_punct(")")) {
                do e->args.push_back(expression());
                while (accept_punct(","));
            }
            expect_punct(")");
            return e;
        }
        case Tok::Punct:
            if (t.text == "(") {
                ++i_;
                // Parentheses only group and leave no node of their own.
                ExprPtr e = expression();
                expect_punct(")");
                return e;
            }
            break;
        default: break;
        }
        // error() never returns, so nothing has to be returned after it.
        error(t.pos, "expected a value but found " + describe(t));
    }
};

} // namespace

// If a ParseError escapes program(), the result is an empty Program; the diagnostics keep the
// reasons.
Program parse_program(const std::vector<Token>& tokens, Diagnostics& diags) {
    Parser p(tokens, diags);
    try {
        return p.program();
    } catch (ParseError&) {
        return {};
    }
}

// A one-use parser over the tokens. The result is null on error.
ExprPtr parse_expression(const std::vector<Token>& tokens, Diagnostics& diags) {
    return Parser(tokens, diags).whole_expression();
}

// The result is empty both for no tokens and for an error.
std::vector<ExprPtr> parse_expression_list(const std::vector<Token>& tokens, Diagnostics& diags) {
    return Parser(tokens, diags).whole_list();
}

} // namespace tavrin::compiler
