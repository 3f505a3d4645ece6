// Story text: each line with text becomes a line mark, text and values, then one message step;
// control codes become their instructions with their operands pushed first operand on top.
#include "codegen_internal.h"

namespace tavrin::compiler {
namespace {

// A control code as written in "[...]": its record letter and operands. Operands missing at
// the end take their defaults.
struct ControlForm {
    const char* word;
    const char* code;
    std::vector<Type> params;
    size_t required;
    std::vector<int32_t> defaults; // for the optional int operands, in order
};

const std::vector<ControlForm>& control_forms() {
    static const std::vector<ControlForm> forms = {
        {"n", "n", {}, 0, {}},
        {"br", "n", {}, 0, {}},
        {"p", "p", {}, 0, {}},
        {"page", "p", {}, 0, {}},
        {"endpage", "P", {}, 0, {}},
        {"cls", "w", {}, 0, {}},
        {"nowait", "z", {}, 0, {}},
        {"restore", "r", {}, 0, {}},
        {"wait", "t", {Type::Int}, 1, {}},
        {"speed", "s", {Type::Int}, 1, {}},
        {"color", "c", {Type::Int, Type::Int}, 1, {-1}},
        {"locate", "l", {Type::Int, Type::Int}, 2, {}},
        {"offset", "o", {Type::Int, Type::Int}, 2, {}},
        // Written face first; the record's operands are height, width, pitch, narrow, face.
        {"font", "f", {Type::String, Type::Int, Type::Int, Type::Int, Type::Int}, 1, {-1, -1, -1, 0}},
        {"record", "g", {Type::Int, Type::Int, Type::Int, Type::Int, Type::Int, Type::Int}, 1, {-99, -99, -99, -99, -99}},
        {"command", "x", {Type::String}, 1, {}},
    };
    return forms;
}

} // namespace

void Codegen::story(const Stmt& s) {
    for (const StoryLineAst& line : s.story) {
        bool shows_text = false;
        for (const StoryPiece& p : line.pieces)
            if (p.kind != StoryPiece::Control) shows_text = true;
        if (shows_text) {
            last_line_ = -1; // every line of text gets its own mark, even after a jump back
            line_mark(line.pos.line);
        }
        // A control code after text first shows that text (a message step): a colour change
        // colours only what follows, a wait or a page break comes after the text before it. The
        // line's last text is followed by a new line ("N", which keeps the page's text log), so
        // that each story line is a line of its own in the window.
        size_t last_text = line.pieces.size();
        for (size_t k = 0; k < line.pieces.size(); ++k)
            if (line.pieces[k].kind != StoryPiece::Control) last_text = k;
        bool text_pending = false;
        auto show_pending = [&](size_t next) {
            b_.op(Op::MessageStep);
            if (next > last_text) b_.text(Op::ControlCode, "N");
            text_pending = false;
        };
        for (size_t k = 0; k < line.pieces.size(); ++k) {
            const StoryPiece& p = line.pieces[k];
            if (diags_.full()) return;
            if (p.kind == StoryPiece::Control && text_pending) show_pending(k);
            if (p.kind != StoryPiece::Control) text_pending = true;
            switch (p.kind) {
            case StoryPiece::Text: push_text(Op::MessageText, p.text, p.pos); break;
            case StoryPiece::Value: {
                Type t = expr(*p.args[0]);
                if (t == Type::None) break;
                if (is_array(t)) {
                    error(p.pos, "an array cannot be shown as text");
                    break;
                }
                b_.text(Op::ControlCode, "d");
                break;
            }
            case StoryPiece::Control: control(p); break;
            }
        }
        if (text_pending) show_pending(line.pieces.size());
    }
    last_line_ = -1;
}

void Codegen::control(const StoryPiece& p) {
    if (p.text == "voice") {
        // The voice record carries its channel and file name in its own text.
        std::optional<int32_t> channel = p.args.size() == 2 ? constant_int(*p.args[0]) : std::nullopt;
        if (p.args.size() != 2 || !channel || *channel < 0 || *channel > 9 || p.args[1]->kind != Expr::StrLit) {
            error(p.pos, "voice takes a channel 0 to 9 and a file name, both written out: [voice 1, \"v_0001\"]");
            return;
        }
        std::optional<std::string> file = to_sjis(p.args[1]->text, p.args[1]->pos);
        if (!file) return;
        if (file->size() > 1000) {
            error(p.pos, "the voice file name is too long");
            return;
        }
        std::string record = "v";
        record += static_cast<char>('0' + *channel);
        record += *file;
        b_.text(Op::ControlCode, record);
        return;
    }
    const ControlForm* form = nullptr;
    for (const ControlForm& c : control_forms())
        if (p.text == c.word) form = &c;
    if (!form) {
        error(p.pos, "unknown control code '" + p.text +
                         "' (n, p, endpage, cls, nowait, restore, wait, speed, color, locate, offset, font, record, "
                         "command, voice)");
        return;
    }
    size_t n = p.args.size();
    if (n < form->required || n > form->params.size()) {
        error(p.pos, "[" + p.text + "] takes " +
                         (form->required == form->params.size()
                              ? std::to_string(form->required)
                              : std::to_string(form->required) + " to " + std::to_string(form->params.size())) +
                         " operand" + (form->params.size() == 1 ? "" : "s") + ", not " + std::to_string(n));
        return;
    }
    // Operand k as written, or its default.
    auto operand = [&](size_t k) {
        if (k < n) return expr_as(*p.args[k], form->params[k], "operand " + std::to_string(k + 1) + " of [" + p.text + "]");
        b_.push_int(form->defaults[k - form->required]);
        return true;
    };
    size_t count = form->params.size();
    if (std::string_view(form->code) == "f") {
        // Record order: height, width, pitch, narrow, face; the face (written first) is pushed first.
        if (!operand(0)) return;
        for (size_t k = count - 1; k >= 1; --k)
            if (!operand(k)) return;
    } else {
        for (size_t k = count; k-- > 0;)
            if (!operand(k)) return;
    }
    b_.text(Op::ControlCode, form->code);
}

} // namespace tavrin::compiler
