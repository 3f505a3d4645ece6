// The language reaches the whole instruction set: a script using every construct, plus every
// assignment operator on every kind of target, emits every instruction of the opcode table.
// Its listing also reads back to the same code.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "compiler.h"
#include "disassembler.h"
#include "script/object_file.h"
#include "script/opcodes.h"
#include "support/run_program.h"

namespace tavrin {
namespace {

// Reads a file of the source tree, found through TAVRIN_SOURCE_DIR. Binary mode keeps its bytes
// free of newline translation.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every assignment operator on variables and elements, with the value kept and dropped.
std::string assignment_script() {
    // Builds one function that, for each target kind and each operator listed for it, uses both a
    // variable and an array element as target. Each appears once as a statement whose value is
    // dropped and once inside an assignment to _r, _rf% or _rs$ that keeps it. For _i with "+="
    // the lines are "_i += 1;" and "_r = (_i += 1);".
    std::string s = "func assignments() {\n var _i, _f%, _s$, _a#, _fa%#, _sa$#, _r, _rf%, _rs$, _ra#, _rfa%#, _rsa$#;\n";
    struct Target {
        const char* var;
        const char* element;
        const char* keep;
        const char* value;
        std::vector<const char*> ops;
    } targets[] = {
        {"_i", "_a#[0]", "_r", "1", {"=", "*=", "/=", "%=", "+=", "-=", "<<=", ">>=", "&=", "^=", "|="}},
        {"_f%", "_fa%#[0]", "_rf%", "1.0", {"=", "*=", "/=", "+=", "-="}},
        {"_s$", "_sa$#[0]", "_rs$", "\"x\"", {"=", "+="}},
    };
    // int targets take eleven operators, float targets five and string targets two, each on the
    // variable and on the element.
    for (const Target& t : targets)
        for (const char* op : t.ops)
            for (const char* target : {t.var, t.element}) {
                s += std::string(" ") + target + " " + op + " " + t.value + ";\n";
                s += std::string(" ") + t.keep + " = (" + target + " " + op + " " + t.value + ");\n";
            }
    // Whole arrays get only plain assignment. a + 1 drops the leading underscore, so "_fa%#" gives
    // the result variable "_rfa%#", declared at the top of the function.
    for (const char* a : {"_a#", "_fa%#", "_sa$#"}) {
        std::string r = std::string("_r") + (a + 1);
        s += std::string(" ") + a + " = " + a + ";\n " + r + " = (" + a + " = " + a + ");\n";
    }
    return s + "}\n";
}

// The opcodes of a code section, walked instruction by instruction.
std::set<uint16_t> opcodes_of(const std::vector<uint8_t>& code, uint32_t size) {
    // Walks the code as 16-bit little-endian opcodes. A format with a fixed operand size skips
    // that many bytes. Otherwise a 16-bit count n follows, then n bytes, or n four-byte entries
    // for a Table: a table of 3 moves 2 + 12 bytes past the opcode.
    std::set<uint16_t> seen;
    size_t pc = 0;
    while (pc + 2 <= size) {
        uint16_t op = static_cast<uint16_t>(code[pc] | code[pc + 1] << 8);
        OpInfo info = op_info(op);
        // After an undefined opcode the rest cannot be split into instructions, so the walk stops
        // there once the failure is recorded.
        EXPECT_FALSE(info.mnemonic.empty()) << "undefined opcode at " << pc;
        if (info.mnemonic.empty()) break;
        seen.insert(op);
        pc += 2;
        int fixed = fixed_operand_size(info.format);
        if (fixed >= 0) {
            pc += static_cast<size_t>(fixed);
            continue;
        }
        size_t n = static_cast<size_t>(code[pc] | code[pc + 1] << 8);
        pc += 2 + (info.format == OperandFormat::Table ? 4 * n : n);
    }
    // Ending exactly on size shows that no instruction ran past the end of the code.
    EXPECT_EQ(pc, size);
    return seen;
}

// tour.tvs and the generated assignments together must emit every opcode that op_info names.
TEST(InstructionCoverage, EveryInstructionIsEmittedBySomeConstruct) {
    std::string source = read_source("tests/compiler/tour.tvs") + assignment_script();
    auto r = compiler::compile_source(source, {});
    ASSERT_TRUE(r.ok) << r.messages("tour");
    auto image = parse_object(r.object);
    ASSERT_TRUE(image);
    std::set<uint16_t> emitted = opcodes_of(image->code, image->code_size);

    std::set<uint16_t> table;
    // The counter is 32-bit: a 16-bit one would wrap to 0 after 0xFFFF and the loop would never
    // end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code)
        if (!op_info(static_cast<uint16_t>(code)).mnemonic.empty()) table.insert(static_cast<uint16_t>(code));
    std::vector<std::string> missing;
    for (uint16_t op : table)
        if (!emitted.count(op)) {
            OpInfo info = op_info(op);
            // The assignment operator is added to the mnemonic so that a missing assignment
            // instruction is named in full.
            missing.push_back(std::string(info.mnemonic) + " " + std::string(info.assign_operator));
        }
    EXPECT_TRUE(missing.empty()) << "never emitted: " << testing::PrintToString(missing);
    // opcodes_of records only defined opcodes, so equal sizes mean the emitted set is the whole
    // table.
    EXPECT_EQ(emitted.size(), table.size());
}

// Runs once plain and once scrambled. In both cases the reassembled listing must equal the code
// that parse_object returns.
TEST(InstructionCoverage, TheListingReadsBackToTheSameCode) {
    for (bool scrambled : {false, true}) {
        compiler::CompileOptions options;
        options.scramble = scrambled;
        auto r = compiler::compile_source(read_source("tests/compiler/tour.tvs") + assignment_script(), options);
        ASSERT_TRUE(r.ok);
        auto image = parse_object(r.object);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scrambled, scrambled);
        auto listing = compiler::disassemble(r.object);
        ASSERT_TRUE(listing.ok) << listing.error;
        std::string why;
        auto code = compiler::assemble_listing(listing.text, &why);
        ASSERT_TRUE(code) << why;
        EXPECT_EQ(*code, std::string(image->code.begin(), image->code.begin() + image->code_size));
        // Names where known: system calls by name, calls into this object by position.
        EXPECT_NE(listing.text.find("sys.d wait argc 1"), std::string::npos);
        EXPECT_NE(listing.text.find("; function at "), std::string::npos);
        EXPECT_NE(listing.text.find("msg.text \"「こんにちは」\""), std::string::npos);
    }
}

// Each damaged input must be refused with an error text: empty bytes, a wrong 16-byte start, a
// file cut in the header or in the code, and an oversized function count written over bytes 24 to
// 27.
TEST(Disassembler, RefusesDamagedObjectsAndShowsOddCodeAsItIs) {
    auto r = compiler::compile_source("entry func main() { wait(1); }", {});
    ASSERT_TRUE(r.ok);
    std::string good = r.object;
    struct Damaged {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"empty", ""},
        {"wrong magic", "NotAnObjectAtAll" + good.substr(16)},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the code", good.substr(0, good.size() - 3)},
        {"function count beyond the file", good.substr(0, 24) + std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(28)},
    };
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.what);
        auto out = compiler::disassemble(d.bytes);
        EXPECT_FALSE(out.ok);
        EXPECT_FALSE(out.error.empty());
    }
    // Undefined words and an instruction cut off by the end of the code are shown, not refused.
    // An empty type list ("args 0:") is an instruction too, not a label.
    const std::string odd_code("\x36\x08\x00\x00\x34\x12\x00\x08\x01", 9);
    // write_object wraps the raw bytes in an object with no entry and no functions, so the
    // disassembler sees exactly this code.
    auto out = compiler::disassemble(write_object(kNoEntry, 0, {}, odd_code));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(out.text.find("0000  args 0:\n"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("0004  .word 1234  ; not an instruction"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("0006  .bytes 00 08 01"), std::string::npos) << out.text;
    std::string why;
    auto code = compiler::assemble_listing(out.text, &why);
    ASSERT_TRUE(code) << why;
    // Reassembling the listing, .word and .bytes lines included, must give back the nine bytes
    // unchanged.
    EXPECT_EQ(*code, odd_code);
}

// --listing writes a.tvo and a.lst beside the source. --disasm on that object must print the same
// text to standard output.
TEST(Disassembler, TavrincPrintsObjectsAndRefusesOthers) {
    test::TempDir dir;
    dir.write("a.tvs", "entry func main() { story {\n  Hello.\n }\n }\n");
    ASSERT_EQ(test::run_program("tavrinc", {"--listing", dir.path() + "/a.tvs"}).exit_code, 0);
    auto shown = test::run_program("tavrinc", {"--disasm", dir.path() + "/a.tvo"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, dir.read("a.lst"));
    EXPECT_NE(shown.out.find("msg.text \"Hello.\""), std::string::npos);
    // A 15-byte file, shorter than the 20 bytes that already count as a header cut short, is
    // refused with status 1 and a message naming the file.
    dir.write("junk.tvo", "TavrinObjV1.000");
    auto refused = test::run_program("tavrinc", {"--disasm", dir.path() + "/junk.tvo"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("junk.tvo: not a compiled script object or damaged"), std::string::npos) << refused.err;
}

} // namespace
} // namespace tavrin
