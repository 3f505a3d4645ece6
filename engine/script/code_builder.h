// Builds script code and objects instruction by instruction, with labels for forward jumps.
// The compiler emits through it; tests and benchmarks assemble programs with it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/object_file.h"
#include "script/opcodes.h"

namespace tavrin {

class CodeBuilder {
public:
    using Label = int;

    Label new_label() {
        labels_.push_back(-1);
        return static_cast<Label>(labels_.size() - 1);
    }
    void bind(Label label) { labels_[label] = static_cast<int64_t>(code_.size()); }
    uint32_t offset() const { return static_cast<uint32_t>(code_.size()); }

    // A function of this object starts here.
    void function(uint32_t name_hash) { functions_.push_back({name_hash, offset()}); }
    void entry() { entry_ = offset(); }

    void op(Op o) { u16(static_cast<uint16_t>(o)); }
    void op(uint16_t code) { u16(code); }
    void push_int(int32_t v) { op(Op::PushInt), u32(static_cast<uint32_t>(v)); }
    void push_float(float v);
    void push_string(std::string_view sjis) { text(Op::PushString, sjis); }
    // Text operand: length including the NUL, the bytes, the NUL.
    void text(Op o, std::string_view sjis);
    void var(uint16_t opcode, uint16_t flags, uint32_t hash, int16_t slot = 0) {
        op(opcode), u16(flags), u32(hash), u16(static_cast<uint16_t>(slot));
    }
    void call(bool discard, uint32_t hash, uint16_t argc) {
        op(discard ? Op::CallDiscard : Op::Call), u32(hash), u32(0), u16(argc);
    }
    void sys(bool discard, uint32_t hash, uint16_t argc) { op(discard ? Op::SysCallDiscard : Op::SysCall), u32(hash), u16(argc); }
    // A rel-operand instruction jumping to `target`.
    void jump(Op o, Label target) {
        op(o);
        fixups_.push_back({code_.size(), code_.size() + 4, target});
        u32(0);
    }
    void types(Op o, const std::vector<uint8_t>& type_codes) {
        op(o), u16(static_cast<uint16_t>(type_codes.size()));
        for (uint8_t t : type_codes) code_ += static_cast<char>(t);
    }
    void table(const std::vector<Label>& targets) {
        op(Op::JumpTable), u16(static_cast<uint16_t>(targets.size()));
        for (Label t : targets) {
            fixups_.push_back({code_.size(), code_.size() + 4, t});
            u32(0);
        }
    }
    void line(uint16_t n) { op(Op::LineMark), u16(n); }

    void u16(uint16_t v) { code_ += static_cast<char>(v), code_ += static_cast<char>(v >> 8); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) code_ += static_cast<char>(v >> (8 * i));
    }
    void raw(std::string_view bytes) { code_ += bytes; }

    // The code with every jump resolved; false when a label was never bound.
    bool finish(std::string& code) const;
    const std::vector<FunctionEntry>& functions() const { return functions_; }
    // A whole object file; empty when a label was never bound.
    std::string object(uint32_t line_marks = 0, bool scrambled = false) const;

private:
    struct Fixup {
        size_t at;    // where the 32-bit offset goes
        size_t from;  // offsets count from here
        Label target;
    };
    std::string code_;
    std::vector<int64_t> labels_;
    std::vector<Fixup> fixups_;
    std::vector<FunctionEntry> functions_;
    uint32_t entry_ = kNoEntry;
};

} // namespace tavrin
