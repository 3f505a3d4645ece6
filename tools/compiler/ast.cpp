/*
 * Gives the type names used in messages, each with its article, and the type a variable name's
 * suffix implies.
 */
#include "ast.h"

#include <string>

namespace tavrin::compiler {

const char* type_name(Type t) {
    switch (t) {
    case Type::Int: return "int";
    case Type::Float: return "float";
    case Type::String: return "string";
    case Type::IntArray: return "int array";
    case Type::FloatArray: return "float array";
    case Type::StringArray: return "string array";
    case Type::Any: return "value";
    case Type::None: return "nothing";
    }
    return "?";
}

std::string a_type(Type t) {
    std::string name = type_name(t);
    // Only "int" and "int array" begin with 'i', so they alone take "an".
    return (name[0] == 'i' ? "an " : "a ") + name;
}

Type type_of_suffix(std::string_view n) {
    // The name must be longer than the suffix, so a name of just "$" or "#" stays Int.
    auto ends = [&](std::string_view s) { return n.size() > s.size() && n.substr(n.size() - s.size()) == s; };
    // The two-character array suffixes come first, because the plain "#" test would also match
    // them.
    if (ends("$#")) return Type::StringArray;
    if (ends("%#")) return Type::FloatArray;
    if (ends("#")) return Type::IntArray;
    if (ends("$")) return Type::String;
    if (ends("%") || ends("!")) return Type::Float;
    return Type::Int;
}

} // namespace tavrin::compiler
