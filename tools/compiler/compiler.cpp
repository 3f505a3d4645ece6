/*
 * Turns one script source into a compiled object. It first checks whether the bytes are
 * well-formed UTF-8 and converts other input from Shift-JIS, then lexes, parses and generates code
 * into a CodeBuilder, with every stage sharing one Diagnostics list. Code generation is skipped
 * once that list is full, and the object is built only when no error has been recorded. Errors are
 * then ordered by line and column, and any error leaves the result's object empty.
 */
#include "compiler.h"

#include <algorithm>

#include "codegen.h"
#include "lexer.h"
#include "parser.h"
#include "platform/text_encoding.h"

namespace tavrin::compiler {

// The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
// gives 4. Any other lead byte, a sequence cut off by the end, or a following byte not of the form
// 10xxxxxx rejects the text.
bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Indexed by length, this is the smallest value each length may encode, so overlong forms
        // fail. For example, C0 80 decodes to 0, which is below 0x80. Values above 0x10FFFF and
        // surrogate halves are also refused.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string CompileResult::messages(const std::string& file) const {
    std::string out;
    for (const Diagnostic& d : diagnostics) out += format_diagnostic(file, d) + "\n";
    return out;
}

CompileResult compile_source(std::string_view source, const CompileOptions& options) {
    CompileResult result;
    Diagnostics diags;
    std::string utf8;
    // Shift-JIS is used when the options force it or when the bytes are not UTF-8. A failed
    // conversion yields a single error at 1:1 and no object.
    if (options.source_is_sjis || !is_valid_utf8(source)) {
        // Not UTF-8: the file is read as Shift-JIS.
        std::optional<std::string> converted = cp932_to_utf8(source);
        if (!converted) {
            diags.error({1, 1}, "the file is neither UTF-8 nor Shift-JIS text");
            result.diagnostics = diags.list();
            return result;
        }
        utf8 = std::move(*converted);
    } else {
        utf8 = std::string(source);
    }

    std::vector<Token> tokens = lex(utf8, diags);
    Program program = parse_program(tokens, diags);
    CodeBuilder builder;
    uint32_t line_marks = 0;
    CodegenOptions cg;
    cg.statement_line_marks = options.statement_line_marks;
    // Generation runs only while the error list has room; lexer or parser errors below the limit
    // still let it run and report more.
    if (!diags.full()) generate(program, cg, diags, builder, line_marks);
    if (!diags.any()) {
        result.object = builder.object(line_marks, options.scramble);
        if (result.object.empty()) diags.error({1, 1}, "internal error: a jump target was never placed");
    }
    result.diagnostics = diags.list();
    // A stable sort keeps discovery order among errors at the same line and column.
    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return a.pos.line != b.pos.line ? a.pos.line < b.pos.line : a.pos.col < b.pos.col;
    });
    result.ok = !diags.any();
    // Also drops an object already built when the internal jump-target error was added after
    // building.
    if (!result.ok) result.object.clear();
    return result;
}

} // namespace tavrin::compiler
