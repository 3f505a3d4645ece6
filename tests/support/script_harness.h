// Runs hand-assembled script objects in a real engine over a temporary game folder, with the
// virtual clock, and gives tests access to the variables the scripts leave.
#pragma once
#include <memory>
#include <string>

#include "common/crc32.h"
#include "common/sjis.h"
#include "engine.h"
#include "script/code_builder.h"
#include "script/syscall.h"
#include "support/test_platform.h"

namespace tavrin::test {

// Hashes of decorated names.
inline uint32_t fn(std::string_view name, std::string_view group = "GLOBAL") {
    return crc32("$" + std::string(name) + "@" + std::string(group));
}
inline uint32_t var_hash(std::string_view sigil_name) { return crc32(sjis::complete_variable_name(sigil_name)); }

class ScriptHarness {
public:
    explicit ScriptHarness(bool answer_retry = true) : platform(answer_retry) {
        engine = std::make_unique<Engine>(platform, dir.slash());
        engine->resource_mode = ResourceMode::Development;
        engine->diag.set_log_folder(dir.slash());
        engine->script.clock.set_virtual(true);
        engine->script.seed_random(1);
    }

    ScriptEngine& vm() { return engine->script; }

    // Writes an object file into the scenario folder and mounts it again.
    void add_object(const std::string& name, const std::string& object_bytes) {
        dir.write("scenario/" + name + ".tvo", object_bytes);
        engine->resources.mount("scenario");
    }
    void add_object(const std::string& name, const CodeBuilder& code, uint32_t line_marks = 0) {
        add_object(name, code.object(line_marks));
    }

    // Loads `object` and runs the function `hash` in a fresh main thread until every thread has
    // ended. Returns the scheduler's reason, or the exit code when the program ended.
    int run(const std::string& object, uint32_t hash) {
        ScriptEngine& vm = engine->script;
        vm.game_reset();
        vm.objects.load(object);
        auto address = vm.objects.find_function(hash, 0);
        if (!address) return -1000;
        vm.find_thread(0)->frame().ip = *address;
        try {
            return vm.run_scheduler();
        } catch (const ExitCalled& e) {
            exit_code = e.code;
            return 1000 + e.code;
        }
    }

    // A "@" variable by name ("@x" or "@x@GROUP"); null when missing.
    const Value* global(std::string_view name) { return engine->script.globals.find(var_hash(name), -1); }
    int32_t global_int(std::string_view name) {
        const Value* v = global(name);
        return v ? v->as_int() : -12345678;
    }
    float global_float(std::string_view name) {
        const Value* v = global(name);
        return v ? v->as_float() : -12345678.0f;
    }
    std::string global_text(std::string_view name) {
        const Value* v = global(name);
        return v && v->type == kTypeString ? std::string(engine->script.heap.text(v->payload)) : "<none>";
    }

    TempDir dir;
    TestPlatform platform;
    std::unique_ptr<Engine> engine;
    int exit_code = -1000;
};

// Instruction helpers for tests.
inline uint16_t set_pop(AssignOp op) { return static_cast<uint16_t>(kAssignVarPop + static_cast<uint16_t>(op)); }
inline uint16_t set_keep(AssignOp op) { return static_cast<uint16_t>(kAssignVarKeep + static_cast<uint16_t>(op)); }
// Stores the top of the stack into "@name" (int, float or string by `type`) and pops it.
inline void store_global(CodeBuilder& b, std::string_view name, int32_t type = kTypeInt) {
    AssignOp op = type == kTypeFloat ? AssignOp::SetFloat : type == kTypeString ? AssignOp::SetString : AssignOp::SetInt;
    b.var(set_pop(op), make_var_flags(kScopeGlobal, type), var_hash(name));
}
inline void load_global(CodeBuilder& b, std::string_view name, int32_t type = kTypeInt) {
    b.var(static_cast<uint16_t>(Op::Load), make_var_flags(kScopeGlobal, type), var_hash(name));
}
inline void sys(CodeBuilder& b, std::string_view name, uint16_t argc, bool discard = false) {
    b.sys(discard, syscall_hash(name), argc);
}

} // namespace tavrin::test
