/*
 * Converts a compiled script object into a text listing, and a listing back into code bytes.
 * disassemble parses the object and has Printer walk its code from offset 0, writing a header of
 * ";" lines, label lines for function starts and the entry, and one line per instruction: hex
 * offset, mnemonic, operands and an optional "  ; " note. assemble_listing reads such a listing
 * with Reader, skipping comments and labels and requiring each line's offset to equal the bytes
 * produced so far. It re-encodes operands from the same opcode table and names, so a printed
 * listing reads back to the same code bytes; only the code is returned, not a whole object.
 */
#include "disassembler.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "common/crc32.h"
#include "common/sjis.h"
#include "platform/text_encoding.h"
#include "script/object_file.h"
#include "script/opcodes.h"
#include "syscall_catalog.h"

namespace tavrin::compiler {
namespace {

// =============================================================================================
// [SECTION] Operand words shared by both directions
// =============================================================================================

const char* const kScopeNames[] = {"#", "@", "%", "local"};
// Indexed by type code. Codes from 6 up are written as "typeN" by type_word and read back by
// type_code.
const char* const kTypeNames[] = {"int", "float", "string", "int[]", "float[]", "string[]"};
// Entry 0 is empty, meaning no modifier; Reader accepts only matches above 0, so the empty name
// never matches a word.
const char* const kModifierNames[] = {"", "pre++", "pre--", "post++", "post--"};
const char* const kUnaryNames[] = {"", "neg", "not", "bnot"};

// Uppercase and zero-padded to at least `digits`; wider values are printed in full, not cut.
std::string hex(uint64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*" PRIX64, digits, v);
    return buf;
}

std::string type_word(unsigned t) { return t < 6 ? kTypeNames[t] : "type" + std::to_string(t); }

// Operands are little-endian.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Text bytes as a quoted string: readable characters as UTF-8, the rest as \xNN, so that
// reading it back gives the same bytes.
std::string quote(std::string_view bytes) {
    // Usually the whole text converts and converts back unchanged: one conversion each way.
    if (bytes.find_first_of(std::string_view("\0\\\"\n\r\t", 6)) == std::string_view::npos) {
        // Fast path, taken only when the text has no NUL, backslash, quote, newline, CR or tab.
        // The conversion must round-trip to exactly the same bytes, and every UTF-8 byte must be
        // 0x20 or above and not 0x7F, so control characters fall through to the escaping loop.
        std::optional<std::string> u = cp932_to_utf8(bytes);
        std::optional<std::string> back = u ? utf8_to_cp932(*u) : std::nullopt;
        bool printable = u && std::all_of(u->begin(), u->end(), [](char c) {
            unsigned char b = static_cast<unsigned char>(c);
            return b >= 0x20 && b != 0x7F;
        });
        if (back && *back == bytes && printable) return "\"" + *u + "\"";
    }
    // Slow path, byte by byte. A quote or backslash is escaped, a newline becomes \n, and
    // printable ASCII is kept. Any other byte becomes \xNN unless it starts a character that
    // converts to non-ASCII UTF-8 and back to the same bytes. For example, a CR becomes \x0D.
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\', out += static_cast<char>(c), ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c), ++i;
        } else {
            // A lead byte that is the last byte of the text is taken alone and so ends up as \xNN.
            size_t len = sjis::is_lead_byte(c) && i + 1 < bytes.size() ? 2 : 1;
            std::string_view ch = bytes.substr(i, len);
            // Bytes below 0x80 that get here are control bytes and are always escaped.
            std::optional<std::string> u = c >= 0x80 ? cp932_to_utf8(ch) : std::nullopt;
            std::optional<std::string> back = u ? utf8_to_cp932(*u) : std::nullopt;
            // When the pair fails, only the first byte is escaped; the next byte is then looked at
            // on its own.
            if (u && back && *back == ch && !u->empty() && static_cast<unsigned char>((*u)[0]) >= 0x80) {
                out += *u;
                i += len;
            } else {
                out += "\\x" + hex(c, 2);
                ++i;
            }
        }
    }
    return out + "\"";
}

// =============================================================================================
// [SECTION] Disassembly
// =============================================================================================

class Printer {
public:
    // A multimap, because several functions may start at the same offset; each one gets its own
    // label line.
    Printer(const ObjectImage& img) : img_(img), code_(img.code.data()), size_(img.code_size) {
        for (const FunctionEntry& f : img.functions) starts_.emplace(f.offset, f.hash);
    }

    std::string run() {
        out_ += "; compiled script object (" + std::string(img_.scrambled ? "scrambled" : "plain") + ")\n";
        out_ += "; code " + std::to_string(size_) + " bytes, line marks " + std::to_string(img_.line_marks) +
                ", entry " + (img_.entry == kNoEntry ? std::string("none") : hex(img_.entry, 4)) + "\n";
        out_ += "; functions " + std::to_string(img_.functions.size()) + "\n";
        for (const FunctionEntry& f : img_.functions) out_ += ";   " + hex(f.hash, 8) + " at " + hex(f.offset, 4) + "\n";
        size_t pc = 0;
        while (pc < size_) {
            // Labels are printed only where an instruction begins at exactly that offset.
            for (auto [it, end] = starts_.equal_range(static_cast<uint32_t>(pc)); it != end; ++it)
                out_ += "function " + hex(it->second, 8) + ":\n";
            if (pc == img_.entry) out_ += "entry:\n";
            // Each call returns an offset past pc, or the code size, so the loop always ends.
            pc = instruction(pc);
        }
        return out_;
    }

private:
    const ObjectImage& img_;
    const uint8_t* code_;
    size_t size_;
    std::multimap<uint32_t, uint32_t> starts_;
    std::string out_;

    // Targets are relative to the end of the operand. A negative result is printed with a leading
    // "-": after 0x10 with rel -0x20 gives "-0010".
    std::string target(size_t after, int32_t rel) {
        int64_t t = static_cast<int64_t>(after) + rel;
        if (t >= 0) return hex(static_cast<uint64_t>(t), 4);
        std::string out = "-";
        out += hex(static_cast<uint64_t>(-t), 4);
        return out;
    }

    // The rest of the code as raw bytes: an instruction cut off by the end of the code.
    size_t bytes_to_end(size_t pc, size_t from) {
        std::string line = hex(pc, 4) + "  .bytes";
        for (size_t k = from; k < size_; ++k) {
            line += ' ';
            line += hex(code_[k], 2);
        }
        out_ += line + "\n";
        return size_;
    }

    size_t instruction(size_t pc) {
        // Fewer than two bytes remain, so no opcode word can be read.
        if (pc + 2 > size_) return bytes_to_end(pc, pc);
        uint16_t opcode = rd16(code_ + pc);
        OpInfo info = op_info(opcode);
        size_t p = pc + 2;
        std::string line = hex(pc, 4) + "  ";
        // Unknown opcodes are printed as ".word" and decoding goes on at the next word; Reader
        // writes the word back unchanged.
        if (info.mnemonic.empty()) {
            out_ += line + ".word " + hex(opcode, 4) + "  ; not an instruction\n";
            return p;
        }
        line += std::string(info.mnemonic);
        int fixed = fixed_operand_size(info.format);
        // Formats with a fixed operand size are bounds-checked here once; Text, Types and Table
        // check their own lengths below.
        if (fixed > 0 && p + static_cast<size_t>(fixed) > size_) return bytes_to_end(pc, pc);
        std::string note;
        switch (info.format) {
        case OperandFormat::None: break;
        case OperandFormat::Int: {
            int32_t v = static_cast<int32_t>(rd32(code_ + p));
            line += " " + std::to_string(v);
            // Large magnitudes also get their hex form as a note; for example, 70000 adds ";
            // 00011170".
            if (v > 0xFFFF || v < -0xFFFF) note = hex(static_cast<uint32_t>(v), 8);
            p += 4;
            break;
        }
        case OperandFormat::Float: {
            uint32_t bits = rd32(code_ + p);
            float f;
            std::memcpy(&f, &bits, 4);
            char buf[64];
            // Finite values other than -0 are printed with nine significant digits, which is
            // enough for a float to read back exactly. NaN, infinities and -0 are written as raw
            // "bits:" so that Reader restores them bit for bit.
            if (std::isfinite(f) && !(f == 0 && std::signbit(f))) std::snprintf(buf, sizeof buf, " %.9g", f);
            else std::snprintf(buf, sizeof buf, " bits:%08X", bits);
            line += buf;
            p += 4;
            break;
        }
        case OperandFormat::Text: {
            if (p + 2 > size_) return bytes_to_end(pc, pc);
            // The stored length includes the trailing NUL when there is one. The NUL is left out
            // of the quoted text, and a text without one is marked "nonul", because Reader appends
            // a NUL unless it sees that mark.
            uint16_t len = rd16(code_ + p);
            if (p + 2 + len > size_) return bytes_to_end(pc, pc);
            std::string_view bytes(reinterpret_cast<const char*>(code_ + p + 2), len);
            bool nul = !bytes.empty() && bytes.back() == '\0';
            if (nul) bytes.remove_suffix(1);
            line += " " + quote(bytes);
            if (!nul) line += " nonul";
            p += 2 + len;
            break;
        }
        case OperandFormat::Var: {
            // Layout: 2 flag bytes, a 4-byte hash, then a signed 2-byte slot, 8 bytes in all.
            uint16_t flags = rd16(code_ + p);
            uint32_t hash = rd32(code_ + p + 2);
            int16_t slot = static_cast<int16_t>(rd16(code_ + p + 6));
            if (!info.assign_operator.empty()) line += " " + std::string(info.assign_operator);
            int scope = var_scope(flags);
            // Scopes outside the name table are written as "scopeN"; Reader accepts that form.
            line += " " + (scope < 4 ? std::string(kScopeNames[scope]) : "scope" + std::to_string(scope));
            line += " " + type_word(static_cast<unsigned>(var_type(flags)));
            if (var_index_count(flags)) line += " idx " + std::to_string(var_index_count(flags));
            int mod = var_modifier(flags);
            if (mod) line += " " + (mod < 5 ? std::string(kModifierNames[mod]) : "mod" + std::to_string(mod));
            if (var_unary(flags)) line += " " + std::string(kUnaryNames[var_unary(flags)]);
            line += " slot " + std::to_string(slot) + " hash " + hex(hash, 8);
            p += 8;
            break;
        }
        case OperandFormat::Call: {
            uint32_t hash = rd32(code_ + p);
            // The cache word is printed only when it is non-zero, and Reader takes 0 when it is
            // absent. The note says whether the hash names a function in this object.
            uint32_t cached = rd32(code_ + p + 4);
            uint16_t argc = rd16(code_ + p + 8);
            line += " " + hex(hash, 8) + " argc " + std::to_string(argc);
            if (cached) line += " cache " + hex(cached, 8);
            auto it = std::find_if(img_.functions.begin(), img_.functions.end(),
                                   [&](const FunctionEntry& f) { return f.hash == hash; });
            note = it != img_.functions.end() ? "function at " + hex(it->offset, 4) : "in another object";
            p += 10;
            break;
        }
        case OperandFormat::Sys: {
            uint32_t hash = rd32(code_ + p);
            uint16_t argc = rd16(code_ + p + 4);
            std::string_view name = syscall_name(hash);
            // The catalog name is written when one is known, otherwise the raw hash; Reader
            // accepts either.
            line += " " + (name.empty() ? hex(hash, 8) : std::string(name)) + " argc " + std::to_string(argc);
            if (name.empty()) note = "unknown system call";
            p += 6;
            break;
        }
        case OperandFormat::Rel: {
            // The offset is read first and the target is computed from the end of the operand.
            int32_t rel = static_cast<int32_t>(rd32(code_ + p));
            p += 4;
            line += " -> " + target(p, rel);
            break;
        }
        case OperandFormat::Types: {
            if (p + 2 > size_) return bytes_to_end(pc, pc);
            uint16_t n = rd16(code_ + p);
            if (p + 2 + n > size_) return bytes_to_end(pc, pc);
            line += " " + std::to_string(n) + ":";
            // One byte per type code.
            for (uint16_t k = 0; k < n; ++k) line += " " + type_word(code_[p + 2 + k]);
            p += 2 + n;
            break;
        }
        case OperandFormat::Table: {
            if (p + 2 > size_) return bytes_to_end(pc, pc);
            uint16_t n = rd16(code_ + p);
            // Each 4-byte entry is relative to the end of that entry. For example, an entry at
            // 0x20 holding 0x10 targets 0x34.
            if (p + 2 + 4 * static_cast<size_t>(n) > size_) return bytes_to_end(pc, pc);
            line += " " + std::to_string(n) + ":";
            p += 2;
            for (uint16_t k = 0; k < n; ++k, p += 4) line += " " + target(p + 4, static_cast<int32_t>(rd32(code_ + p)));
            break;
        }
        case OperandFormat::Line: {
            line += " " + std::to_string(rd16(code_ + p));
            p += 2;
            break;
        }
        }
        // The two spaces and "; " before a note are what Reader looks for to strip it.
        if (!note.empty()) line += "  ; " + note;
        out_ += line + "\n";
        return p;
    }
};

} // namespace

// The parser's reason is passed on in the error text.
DisasmResult disassemble(std::string_view object_file) {
    DisasmResult r;
    std::string why;
    std::optional<ObjectImage> img = parse_object(object_file, &why);
    if (!img) {
        r.error = "not a compiled script object or damaged: " + why;
        return r;
    }
    r.text = Printer(*img).run();
    r.ok = true;
    return r;
}

// =============================================================================================
// [SECTION] Reading listings back
// =============================================================================================

namespace {

// Mnemonic (with its operator for assignments) -> opcode, from the opcode table.
const std::map<std::string, uint16_t>& opcodes() {
    // Built once by probing all 65536 codes. Assignment instructions are keyed as "mnemonic
    // operator", the way Printer writes them; if two codes share a key, emplace keeps the lower
    // one.
    static const std::map<std::string, uint16_t> table = [] {
        std::map<std::string, uint16_t> t;
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            OpInfo info = op_info(static_cast<uint16_t>(code));
            if (info.mnemonic.empty()) continue;
            std::string key(info.mnemonic);
            if (!info.assign_operator.empty()) {
                key += ' ';
                key += info.assign_operator;
            }
            t.emplace(key, static_cast<uint16_t>(code));
        }
        return t;
    }();
    return table;
}

class Reader {
public:
    // Blank lines, ";" lines and label lines are skipped. The first line that fails stops reading,
    // and `why` gets its line number, the error and the line text.
    std::optional<std::string> run(std::string_view listing, std::string* why) {
        size_t line_no = 0;
        while (!listing.empty()) {
            size_t nl = listing.find('\n');
            std::string_view line = listing.substr(0, nl);
            listing = nl == std::string_view::npos ? std::string_view{} : listing.substr(nl + 1);
            ++line_no;
            if (line.empty() || line[0] == ';' || line == "entry:" || line.substr(0, 9) == "function ") continue;
            if (!instruction(line)) {
                if (why) *why = "line " + std::to_string(line_no) + ": " + error_ + ": " + std::string(line);
                return std::nullopt;
            }
        }
        return code_;
    }

private:
    std::string code_;
    std::string error_;
    std::string_view rest_;

    // Little-endian, matching rd16 and rd32.
    void u16(uint32_t v) { code_ += static_cast<char>(v), code_ += static_cast<char>(v >> 8); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) code_ += static_cast<char>(v >> (8 * i));
    }
    bool fail(std::string e) {
        error_ = std::move(e);
        return false;
    }
    // Skips spaces and returns the next word, or an empty view at the end of the line. The space
    // after the word is left in rest_ for the next call.
    std::string_view word() {
        while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
        size_t end = rest_.find(' ');
        std::string_view w = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end);
        return w;
    }
    // The sign is taken off by hand. An empty value, more than 18 digits or any character strtoll
    // does not consume rejects the word.
    static bool number(std::string_view w, int base, int64_t& v) {
        if (w.empty()) return false;
        bool neg = w.front() == '-';
        if (neg) w.remove_prefix(1);
        if (w.empty() || w.size() > 18) return false;
        std::string s(w);
        char* end = nullptr;
        long long x = std::strtoll(s.c_str(), &end, base);
        if (*end) return false;
        v = neg ? -x : x;
        return true;
    }
    bool hex_word(uint32_t& v) {
        int64_t x;
        if (!number(word(), 16, x)) return false;
        v = static_cast<uint32_t>(x);
        return true;
    }
    // The inverse of Printer's target: the printed address minus the operand's end, wrapped to 32
    // bits. For example, "-> 0020" with the end at 0x30 stores 0xFFFFFFF0.
    bool rel(size_t after, uint32_t& out) {
        if (word() != "->") return false;
        int64_t t;
        if (!number(word(), 16, t)) return false;
        out = static_cast<uint32_t>(t - static_cast<int64_t>(after));
        return true;
    }
    static int find(const char* const* names, int n, std::string_view w) {
        for (int k = 0; k < n; ++k)
            if (w == names[k]) return k;
        return -1;
    }
    // Accepts a type name or the "typeN" form, so unknown type codes survive a round trip.
    static int type_code(std::string_view w) {
        int t = find(kTypeNames, 6, w);
        if (t >= 0) return t;
        int64_t v;
        if (w.substr(0, 4) == "type" && number(w.substr(4), 10, v)) return static_cast<int>(v);
        return -1;
    }

    bool text() {
        while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
        if (rest_.empty() || rest_.front() != '"') return fail("expected a quoted text");
        std::string bytes;
        size_t i = 1;
        std::string utf8;
        auto flush = [&] {
            if (utf8.empty()) return true;
            std::optional<std::string> s = utf8_to_cp932(utf8);
            if (!s) return false;
            bytes += *s;
            utf8.clear();
            return true;
        };
        for (;; ++i) {
            if (i >= rest_.size()) return fail("text is not closed");
            char c = rest_[i];
            if (c == '"') break;
            if (static_cast<unsigned char>(c) >= 0x80) {
                utf8 += c;
                continue;
            }
            if (!flush()) return fail("text has no Shift-JIS form");
            if (c != '\\') {
                bytes += c;
                continue;
            }
            char e = i + 1 < rest_.size() ? rest_[++i] : '\0';
            if (e == 'n') bytes += '\n';
            else if (e == '"' || e == '\\') bytes += e;
            else if (e == 'x' && i + 2 < rest_.size()) {
                int64_t v;
                if (!number(rest_.substr(i + 1, 2), 16, v)) return fail("bad \\x escape");
                bytes += static_cast<char>(v);
                i += 2;
            } else {
                return fail("bad escape");
            }
        }
        if (!flush()) return fail("text has no Shift-JIS form");
        rest_ = rest_.substr(i + 1);
        bool nul = true;
        std::string_view saved = rest_;
        // Peeks at the next word and restores rest_ when it is not "nonul", so that word stays for
        // the final leftover check.
        if (word() == "nonul") nul = false;
        else rest_ = saved;
        if (nul) bytes += '\0';
        // The limit applies after the NUL is added, because the length field is 16 bits.
        if (bytes.size() > 0xFFFF) return fail("text too long");
        u16(static_cast<uint32_t>(bytes.size()));
        code_ += bytes;
        return true;
    }

    bool instruction(std::string_view line) {
        // Drop a trailing note.
        size_t note = line.find("  ; ");
        rest_ = line.substr(0, note);
        // Notes never follow a text operand whose text holds "  ; " itself: texts are quoted and
        // the quote is found first.
        if (line.find('"') != std::string_view::npos && note != std::string_view::npos && line.find('"') < note) {
            size_t close = line.rfind('"');
            size_t n2 = line.find("  ; ", close);
            rest_ = line.substr(0, n2);
        }
        int64_t offset;
        // Each line must start at the current code size, so lines cannot be dropped or reordered:
        // after a 6-byte instruction at 0000, the next line must say 0006.
        if (!number(word(), 16, offset) || offset != static_cast<int64_t>(code_.size()))
            return fail("offset does not match the code so far");
        std::string_view mnemonic = word();
        if (mnemonic == ".word") {
            uint32_t v;
            if (!hex_word(v)) return fail("bad word");
            u16(v);
            return true;
        }
        // Takes any number of hex bytes, up to the end of the line.
        if (mnemonic == ".bytes") {
            for (std::string_view w = word(); !w.empty(); w = word()) {
                int64_t v;
                if (!number(w, 16, v)) return fail("bad byte");
                code_ += static_cast<char>(v);
            }
            return true;
        }
        // Find the opcode: assignment groups by mnemonic and operator, the rest by mnemonic.
        std::string key(mnemonic);
        // Mnemonics starting with "set" take their operator word into the key, matching the
        // table's "mnemonic operator" keys.
        if (mnemonic.substr(0, 3) == "set") key += " " + std::string(word());
        auto it = opcodes().find(key);
        if (it == opcodes().end()) return fail("unknown instruction");
        int opcode = it->second;
        OpInfo info = op_info(static_cast<uint16_t>(opcode));
        u16(static_cast<uint32_t>(opcode));
        // The operand starts here, so a jump's 4-byte offset is taken from start + 4, the same
        // point Printer measured from.
        size_t start = code_.size();
        int64_t v;
        switch (info.format) {
        case OperandFormat::None: break;
        case OperandFormat::Int:
            if (!number(word(), 10, v)) return fail("bad int");
            u32(static_cast<uint32_t>(v));
            break;
        case OperandFormat::Float: {
            std::string_view w = word();
            uint32_t bits;
            if (w.substr(0, 5) == "bits:") {
                if (!number(w.substr(5), 16, v)) return fail("bad float bits");
                bits = static_cast<uint32_t>(v);
            } else {
                std::string s(w);
                char* end = nullptr;
                float f = std::strtof(s.c_str(), &end);
                if (s.empty() || *end) return fail("bad float");
                std::memcpy(&bits, &f, 4);
            }
            u32(bits);
            break;
        }
        case OperandFormat::Text:
            if (!text()) return false;
            break;
        case OperandFormat::Var: {
            int scope_word = -1;
            std::string_view w = word();
            scope_word = find(kScopeNames, 4, w);
            if (scope_word < 0 && w.substr(0, 5) == "scope" && number(w.substr(5), 10, v)) scope_word = static_cast<int>(v);
            int type = type_code(word());
            if (scope_word < 0 || type < 0) return fail("bad variable operand");
            int idx = 0, mod = 0, unary = 0;
            uint32_t hash = 0;
            int64_t slot = 0;
            // The optional words may come in any order; any that are missing stay 0.
            for (w = word(); !w.empty(); w = word()) {
                if (w == "idx") {
                    if (!number(word(), 10, v)) return fail("bad idx");
                    idx = static_cast<int>(v);
                } else if (w == "slot") {
                    if (!number(word(), 10, slot)) return fail("bad slot");
                } else if (w == "hash") {
                    if (!hex_word(hash)) return fail("bad hash");
                } else if (int m = find(kModifierNames, 5, w); m > 0) {
                    mod = m;
                } else if (w.substr(0, 3) == "mod" && number(w.substr(3), 10, v)) {
                    mod = static_cast<int>(v);
                } else if (int u = find(kUnaryNames, 4, w); u > 0) {
                    unary = u;
                } else {
                    return fail("bad variable operand");
                }
            }
            // The scope, type, index count, modifier and unary are packed into the flag word,
            // followed by the hash and the slot.
            u16(make_var_flags(scope_word, type, idx, mod, unary));
            u32(hash);
            u16(static_cast<uint32_t>(slot));
            break;
        }
        case OperandFormat::Call: {
            uint32_t hash, cached = 0;
            if (!hex_word(hash) || word() != "argc" || !number(word(), 10, v)) return fail("bad call operand");
            if (word() == "cache" && !hex_word(cached)) return fail("bad cache");
            u32(hash), u32(cached), u16(static_cast<uint32_t>(v));
            break;
        }
        case OperandFormat::Sys: {
            std::string_view name = word();
            uint32_t hash = 0;
            // A catalog name is looked up first; otherwise the word must be a hex hash.
            const SysSignature* sig = find_syscall(name);
            if (sig) hash = sig->hash;
            else if (!number(name, 16, v)) return fail("bad system call");
            else hash = static_cast<uint32_t>(v);
            if (word() != "argc" || !number(word(), 10, v)) return fail("bad argc");
            u32(hash), u16(static_cast<uint32_t>(v));
            break;
        }
        case OperandFormat::Rel: {
            uint32_t r;
            if (!rel(start + 4, r)) return fail("bad jump target");
            u32(r);
            break;
        }
        case OperandFormat::Types: {
            std::string_view n = word();
            if (n.empty() || n.back() != ':' || !number(n.substr(0, n.size() - 1), 10, v)) return fail("bad count");
            u16(static_cast<uint32_t>(v));
            for (int64_t k = 0; k < v; ++k) {
                int t = type_code(word());
                if (t < 0) return fail("bad type");
                code_ += static_cast<char>(t);
            }
            break;
        }
        case OperandFormat::Table: {
            std::string_view n = word();
            if (n.empty() || n.back() != ':' || !number(n.substr(0, n.size() - 1), 10, v)) return fail("bad count");
            u16(static_cast<uint32_t>(v));
            for (int64_t k = 0; k < v; ++k) {
                int64_t t;
                if (!number(word(), 16, t)) return fail("bad table entry");
                // code_.size() + 4 is the end of this entry, the point Printer's target measured
                // from.
                u32(static_cast<uint32_t>(t - static_cast<int64_t>(code_.size() + 4)));
            }
            break;
        }
        case OperandFormat::Line:
            if (!number(word(), 10, v)) return fail("bad line");
            u16(static_cast<uint32_t>(v));
            break;
        }
        // Any word left over means the line had more operands than its format takes.
        if (!word().empty()) return fail("unexpected operand");
        return true;
    }
};

} // namespace

// Returns only the code bytes; errors are reported through `why`.
std::optional<std::string> assemble_listing(std::string_view listing, std::string* why) {
    return Reader().run(listing, why);
}

} // namespace tavrin::compiler
