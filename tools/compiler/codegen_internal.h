// The code generator's state, shared by its statement, expression and story parts.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "codegen.h"
#include "syscall_catalog.h"

namespace tavrin::compiler {

// A variable resolved for an instruction operand.
struct VarSlot {
    int scope = 0;
    uint32_t hash = 0;
    int16_t slot = 0;
    Type type = Type::Int;
};

class Codegen {
public:
    Codegen(const Program& program, const CodegenOptions& options, Diagnostics& diags, CodeBuilder& out)
        : program_(program), options_(options), diags_(diags), b_(out) {}
    bool run(uint32_t& line_marks);

    // --- expressions (codegen_expr.cpp) ---
    // Emits `e` and returns the type it leaves on the stack; `want` false: leave nothing.
    Type expr(const Expr& e, bool want = true);
    // Emits `e` converted to `to` (int <-> float); false (after a report) when it cannot be.
    bool expr_as(const Expr& e, Type to, const std::string& what);
    // Emits a jump to `target` taken when `e` is true (jump_if) or false.
    void branch(const Expr& e, CodeBuilder::Label target, bool jump_if);
    Type binary_value(const Expr& e, bool normalize);
    Type peek_type(const Expr& e);
    Type assign(const Expr& e, bool want);
    Type incdec(const Expr& e, bool want);
    Type call(const Expr& e, bool want);
    // The constant int value of `e`, when it is one.
    std::optional<int32_t> constant_int(const Expr& e) const;
    // Text converted to Shift-JIS; reports characters without a Shift-JIS form.
    std::optional<std::string> to_sjis(const std::string& utf8, SourcePos pos);
    void push_text(Op op, const std::string& utf8, SourcePos pos);

    // --- story text (codegen_story.cpp) ---
    void story(const Stmt& s);
    void control(const StoryPiece& p);

private:
    struct Loop {
        CodeBuilder::Label break_to;
        CodeBuilder::Label continue_to; // -1: a switch (continue goes to the loop around it)
    };
    struct LocalVar {
        int16_t slot;
        Type type;
    };

    const Program& program_;
    const CodegenOptions& options_;
    Diagnostics& diags_;
    CodeBuilder& b_;
    uint32_t max_line_ = 0;
    int last_line_ = -1;
    const Function* fn_ = nullptr;
    std::unordered_map<std::string, LocalVar> locals_;
    std::vector<Loop> loops_;
    int finally_depth_ = 0;
    // Slot hints of "#" and "@" variables: their order of first use in this object.
    std::unordered_map<std::string, int16_t> hints_[2];

public:
    // --- shared helpers ---
    void error(SourcePos pos, std::string message) { diags_.error(pos, std::move(message)); }
    std::optional<VarSlot> resolve(const VarName& v, SourcePos pos);
    const Function* find_function(const std::string& name_with_group, SourcePos pos, bool report);
    void line_mark(int line);
    CodeBuilder& b() { return b_; }
    void convert(Type from, Type to); // int <-> float instructions; nothing otherwise
    void push_default(Type t);

private:
    void function(const Function& f);
    void collect_locals(const std::vector<StmtPtr>& body, std::vector<uint8_t>& types);
    void statements(const std::vector<StmtPtr>& body);
    void statement(const Stmt& s);
    void loop_head(const Stmt& s);
    void switch_statement(const Stmt& s);
    bool dense_switch(const Stmt& s, Type subject);
    void interruptible(const Stmt& s);
};

} // namespace tavrin::compiler
