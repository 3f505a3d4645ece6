// Compiler diagnostics: "file(line:col): message", collected so one run reports several errors.
#pragma once
#include <string>
#include <vector>

namespace tavrin::compiler {

struct SourcePos {
    int line = 1;
    int col = 1;
};

struct Diagnostic {
    SourcePos pos;
    std::string message;
};

class Diagnostics {
public:
    // Past this many errors the compiler stops collecting: the rest would mostly be echoes.
    static constexpr size_t kMaxErrors = 100;

    void error(SourcePos pos, std::string message) {
        // A second error at the same place is an echo of the first.
        if (!list_.empty() && list_.back().pos.line == pos.line && list_.back().pos.col == pos.col) return;
        if (list_.size() < kMaxErrors) list_.push_back({pos, std::move(message)});
        else full_ = true;
    }
    bool any() const { return !list_.empty(); }
    bool full() const { return full_ || list_.size() >= kMaxErrors; }
    const std::vector<Diagnostic>& list() const { return list_; }

private:
    std::vector<Diagnostic> list_;
    bool full_ = false;
};

inline std::string format_diagnostic(const std::string& file, const Diagnostic& d) {
    return file + "(" + std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col) + "): " + d.message;
}

} // namespace tavrin::compiler
