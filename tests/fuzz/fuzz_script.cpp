// Fuzz target of compiled script objects: the input is an object file. One that parses is written
// into a game folder, loaded by a real engine and run from its entry function (or its first
// function) with a bounded number of instructions and scheduler passes, so code that loops or
// waits for ever still ends. Error boxes are answered Retry, so execution goes on past reports,
// up to a number of boxes; then Cancel ends the run as it would end the program. Whatever the
// code does, the engine must not crash, read or write out of bounds or leak.
//
// Each object runs three times: with the interpreter's validated fast form (and the hot loop beside
// it), with the hot loop alone, and with every instruction taking its general step. The runs must
// end alike (the same boxes, variables, threads and budget left), so any difference between the
// fast paths and the general step is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "../support/test_platform.h"
#include "common/crc32.h"
#include "engine.h"
#include "script/object_file.h"

namespace {

constexpr uint64_t kInstructionBudget = 20000;
constexpr int kMaxPasses = 64;

// One game folder for the whole process; each input replaces the object in it.
const tavrin::test::TempDir& game_folder() {
    static const tavrin::test::TempDir dir;
    return dir;
}

// Boxes are answered Retry so that execution goes on past reports, but only so many: after that
// every box is answered Cancel, which ends the run (reports are slow, and code that reports in a
// loop would spend the whole budget on them).
class FuzzPlatform : public tavrin::test::TestPlatform {
public:
    FuzzPlatform() : TestPlatform(/*answer_retry=*/true) {}
    tavrin::BoxAnswer message_box(std::string_view caption, std::string_view text, tavrin::BoxButtons buttons,
                                  tavrin::BoxIcon icon) override {
        tavrin::BoxAnswer answer = TestPlatform::message_box(caption, text, buttons, icon);
        if (boxes.size() <= kMaxRetriedBoxes) return answer;
        if (buttons == tavrin::BoxButtons::RetryCancel) return tavrin::BoxAnswer::Cancel;
        if (buttons == tavrin::BoxButtons::YesNo) return tavrin::BoxAnswer::No;
        return answer;
    }
    static constexpr size_t kMaxRetriedBoxes = 16;
};

// What a run leaves behind, as text to compare.
std::string outcome(tavrin::Engine& engine, const FuzzPlatform& platform, int exit_code) {
    using namespace tavrin;
    ScriptEngine& vm = engine.script;
    std::string out = "exit " + std::to_string(exit_code) + " budget " + std::to_string(vm.instruction_budget) +
                      " threads " + std::to_string(vm.threads.size()) + "\n";
    for (const std::string& box : platform.boxes) out += "box " + box + "\n";
    // The code as the run left it: slot hints and callee caches are written back into it.
    if (const ScriptObject* o = vm.objects.find_loaded("FUZZ.TVO"))
        out += "code " + std::to_string(crc32(std::string_view(reinterpret_cast<const char*>(o->code.data()), o->code_size))) + "\n";
    for (const VarTable* table : {&vm.persistent, &vm.globals})
        for (const Value& v : table->records()) {
            out += std::to_string(v.hash) + " " + std::to_string(v.type) + " ";
            out += v.type == kTypeString ? std::string(vm.heap.text(v.payload))
                   : is_array_type(v.type) ? std::string("array")
                                           : std::to_string(v.payload);
            out += "\n";
        }
    return out;
}

enum class Way { FastForm, HotLoop, GeneralStep };

std::string run(const tavrin::test::TempDir& dir, Way way) {
    using namespace tavrin;
    FuzzPlatform platform;
    Engine engine(platform, dir.slash());
    engine.resource_mode = ResourceMode::Development;
    engine.diag.set_log_folder(dir.slash());
    ScriptEngine& vm = engine.script;
    vm.clock.set_virtual(true);
    vm.seed_random(1);
    vm.hot_loop = way != Way::GeneralStep;
    vm.fast_form = way == Way::FastForm;
    int exit_code = -1;
    try {
        engine.resources.mount("scenario");
        vm.game_reset();
        ScriptObject& object = vm.objects.load("fuzz");
        uint32_t start;
        if (object.entry != kNoEntry) start = object.address_of(object.entry);
        else if (!object.functions.empty()) start = object.address_of(object.functions.front().offset);
        else return {};
        vm.find_thread(0)->frame().ip = start;
        vm.instruction_budget = kInstructionBudget;
        for (int pass = 0; pass < kMaxPasses; ++pass)
            if (vm.scheduler_pass() != 0) break;
    } catch (const test::ExitCalled& e) {
        // Cancel in a box, system_end, or the stack-overflow report: the program would end here.
        exit_code = e.code;
    }
    return outcome(engine, platform, exit_code);
}

// Empties the game folder but for the object, so that files one run wrote do not change the next.
void clear_written_files(const tavrin::test::TempDir& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(), ec))
        if (entry.path().filename() != "scenario") std::filesystem::remove_all(entry.path(), ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!tavrin::parse_object(bytes)) return 0;
    const tavrin::test::TempDir& dir = game_folder();
    dir.write("scenario/fuzz.tvo", std::string(bytes));
    clear_written_files(dir);
    std::string fast = run(dir, Way::FastForm);
    clear_written_files(dir);
    std::string hot = run(dir, Way::HotLoop);
    clear_written_files(dir);
    std::string general = run(dir, Way::GeneralStep);
    clear_written_files(dir);
    for (const auto& [name, other] : {std::pair{"the fast form", &fast}, std::pair{"the hot loop", &hot}}) {
        if (*other == general) continue;
        std::fprintf(stderr, "%s and the general step differ:\n--- %s\n%s--- general step\n%s", name, name,
                     other->c_str(), general.c_str());
        std::abort();
    }
    return 0;
}
