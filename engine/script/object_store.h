// Loaded script objects. Objects are loaded on demand and stay loaded until the program ends; a
// newer file on disk refreshes an object in place. Each object's code gets its own range of the
// 32-bit code address space (frames, call caches and hooks hold such addresses, never pointers);
// a refresh gives the object a new range, so stale addresses into the old code find no object.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/object_file.h"

namespace tavrin {

class Diag;
class Resources;
struct FastCode;

// The read-mark bitmap of one object: one bit per line mark.
inline constexpr uint32_t kMaxLineMarks = 65536;
struct ReadMarkRecord {
    uint32_t count = 0;
    std::vector<uint8_t> bits;
};

struct ScriptObject {
    std::string name;         // stored name, "START.TVO"
    int64_t file_time = 0;    // last-write time when loaded (0 for archive entries)
    uint32_t name_hash = 0;
    uint32_t entry = kNoEntry;
    uint32_t line_marks = 0;
    std::vector<FunctionEntry> functions;
    std::vector<uint8_t> code; // code_size bytes, then kCodePadding zero bytes
    uint32_t code_size = 0;
    uint32_t base = 0;         // code address of code byte 0
    // The interpreter's validated fast form of the code, made the first time the code runs and
    // dropped when the object is refreshed (script/fast_code.h).
    std::shared_ptr<FastCode> fast;
    // The object's read-mark record as last looked up, valid while the store's read-mark
    // generation is `read_marks_generation` (ObjectStore::read_marks_of).
    ReadMarkRecord* read_marks = nullptr;
    uint64_t read_marks_generation = 0;

    bool contains(uint32_t address) const { return address >= base && address - base < code_size; }
    uint32_t address_of(uint32_t offset) const { return base + offset; }
};

class ObjectStore {
public:
    ObjectStore(Diag& diag, Resources& resources) : diag_(diag), resources_(resources) {}

    // Loads or refreshes an object; never fails (reports with Retry/Cancel until it loads).
    ScriptObject& load(std::string_view requested);
    // Development mode: recompiles the object when its source is newer. True when a compile ran.
    bool prepare(std::string_view requested);

    // FindFunction: the object holding `current_address` first, then every object newest first.
    std::optional<uint32_t> find_function(uint32_t hash, uint32_t current_address) const;
    const ScriptObject* object_of(uint32_t address) const;
    ScriptObject* find_loaded(std::string_view stored_name);
    size_t count() const { return newest_first_.size(); }

    // Runs the script compiler on a source file and waits for it: the exit status, or -1 when no
    // compiler could be started. Set by the shell; empty means no compiler.
    std::function<int(const std::string& source_path)> run_compiler;
    std::string compiler_name = "tavrinc";

    // The read-mark records by object name. Whoever takes them may change them, which makes
    // every object look its record up again.
    std::map<std::string, ReadMarkRecord>& read_marks() {
        ++read_marks_generation_;
        return read_marks_;
    }
    // The record of `object` (null: none), looked up by name only after the records changed: the
    // line instruction asks for it at every line.
    ReadMarkRecord* read_marks_of(ScriptObject& object) {
        if (object.read_marks_generation != read_marks_generation_) {
            auto it = read_marks_.find(object.name);
            object.read_marks = it != read_marks_.end() ? &it->second : nullptr;
            object.read_marks_generation = read_marks_generation_;
        }
        return object.read_marks;
    }

private:
    std::optional<ObjectImage> read_image(const std::string& stored);
    int64_t file_time(const std::string& stored);
    void place(ScriptObject& object);
    void remount_scripts(bool with_update);

    Diag& diag_;
    Resources& resources_;
    std::vector<std::unique_ptr<ScriptObject>> newest_first_;
    std::map<uint32_t, ScriptObject*> by_base_;
    uint32_t next_base_ = 0x10;
    std::map<std::string, ReadMarkRecord> read_marks_;
    uint64_t read_marks_generation_ = 1;
};

} // namespace tavrin
