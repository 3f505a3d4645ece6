// The syntax tree the parser builds and the code generator walks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace tavrin::compiler {

// Value types as the engine numbers them, plus two the compiler needs: Any (the result of a
// call whose type is only known at run time) and None (no value).
enum class Type : uint8_t { Int = 0, Float = 1, String = 2, IntArray = 3, FloatArray = 4, StringArray = 5, Any, None };

inline bool is_array(Type t) { return t == Type::IntArray || t == Type::FloatArray || t == Type::StringArray; }
inline Type element_of(Type t) { return static_cast<Type>(static_cast<int>(t) - 3); }
const char* type_name(Type t);
// The type's name with its article: "an int", "a string".
std::string a_type(Type t);
// The type a name's suffix gives: none int, "%" float, "$" string, "#" int array, "%#" float
// array, "$#" string array ("!" marks a float result of a few system calls).
Type type_of_suffix(std::string_view bare_name);

// A variable as written: "@count", "_name$", "#flag@SYS".
struct VarName {
    char sigil = 0;
    std::string bare;   // sigil, name and suffix: "@count", "_name$"
    std::string group;  // empty: completed with GLOBAL
    Type type = Type::Int;
    std::string hashed() const { return bare + "@" + (group.empty() ? "GLOBAL" : group); }
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum Kind : uint8_t {
        IntLit, FloatLit, StrLit,
        Var,      // var
        Index,    // var[args...] (1 to 3 indexes)
        Unary,    // op args[0]: "-", "+", "!", "~"
        Binary,   // args[0] op args[1]
        Assign,   // args[0] (Var or Index) op args[1]: "=", "+=", ...
        IncDec,   // op "++"/"--" on args[0] (Var or Index); prefix or postfix
        Call,     // name(args...)
        HashOf,   // &name: the hash of a function name
        Cast,     // int(x) / float(x): op "int" or "float"
    };
    Kind kind;
    SourcePos pos;
    int32_t int_value = 0;
    float float_value = 0;
    std::string text; // string literal, operator, function name
    bool prefix = false;
    VarName var;
    std::vector<ExprPtr> args;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

// One piece of a story line: plain text, a value to show, or a control code.
struct StoryPiece {
    enum Kind : uint8_t { Text, Value, Control } kind = Text;
    SourcePos pos;
    std::string text;          // Text: the characters; Control: the code word
    std::vector<ExprPtr> args; // Value: one expression; Control: its operands
};
struct StoryLineAst {
    SourcePos pos;
    std::vector<StoryPiece> pieces;
};

struct CaseLabel {
    enum Kind : uint8_t { Equal, Range, Less, Greater, LessEqual, GreaterEqual, Default } kind = Equal;
    SourcePos pos;
    ExprPtr value, high;
};
struct SwitchArm {
    std::vector<CaseLabel> labels;
    std::vector<StmtPtr> body;
};
struct Handler {
    std::string name; // decide, cancel, skip, any
    SourcePos pos;
    std::vector<StmtPtr> body;
};

struct Stmt {
    enum Kind : uint8_t {
        Block, ExprStmt, If, While, DoWhile, For, Break, Continue, Return, Switch,
        VarDecl,       // var _a = 1, _b$; (decls)
        Story,
        Interruptible, // interruptible { body } on decide { } ...
        SkipBlock,     // block { body }: skip_block jumps to its end
        SkipToEnd,     // skip_block;
        Finally,       // finally { body }
        Nop,
    };
    Kind kind;
    SourcePos pos;
    ExprPtr expr;                 // condition, returned value, expression
    ExprPtr init, step;           // for
    std::vector<StmtPtr> body;    // block bodies, then-branch, loop body
    std::vector<StmtPtr> other;   // else-branch
    struct Decl {
        VarName name;
        SourcePos pos;
        ExprPtr init;
    };
    std::vector<Decl> decls;
    std::vector<StoryLineAst> story;
    std::vector<SwitchArm> arms;
    std::vector<Handler> handlers;
};

struct Param {
    VarName name;
    SourcePos pos;
};

struct Function {
    SourcePos pos;
    std::string name;  // with suffix, without group: "greet", "name$"
    std::string group;
    bool entry = false;
    bool external = false; // declared only: defined in another object
    std::vector<Param> params;
    std::vector<StmtPtr> body;
    Type result = Type::Int;
    std::string hashed() const { return "$" + name + "@" + group; }
};

struct Program {
    std::vector<Function> functions;
};

} // namespace tavrin::compiler
