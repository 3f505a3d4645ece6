// Fuzz target of compiled script objects: the input is an object file. One that parses is written
// into a game folder, loaded by a real engine and run from its entry function (or its first
// function) with a bounded number of instructions and scheduler passes, so code that loops or
// waits for ever still ends. Error boxes are answered Retry, so execution goes on past reports,
// up to a number of boxes; then Cancel ends the run as it would end the program. Whatever the
// code does, the engine must not crash, read or write out of bounds or leak.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "../support/test_platform.h"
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

void run(const tavrin::test::TempDir& dir) {
    using namespace tavrin;
    FuzzPlatform platform;
    Engine engine(platform, dir.slash());
    engine.resource_mode = ResourceMode::Development;
    engine.diag.set_log_folder(dir.slash());
    ScriptEngine& vm = engine.script;
    vm.clock.set_virtual(true);
    vm.seed_random(1);
    try {
        engine.resources.mount("scenario");
        vm.game_reset();
        ScriptObject& object = vm.objects.load("fuzz");
        uint32_t start;
        if (object.entry != kNoEntry) start = object.address_of(object.entry);
        else if (!object.functions.empty()) start = object.address_of(object.functions.front().offset);
        else return;
        vm.find_thread(0)->frame().ip = start;
        vm.instruction_budget = kInstructionBudget;
        for (int pass = 0; pass < kMaxPasses; ++pass)
            if (vm.scheduler_pass() != 0) break;
    } catch (const test::ExitCalled&) {
        // Cancel in a box, system_end, or the stack-overflow report: the program would end here.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!tavrin::parse_object(bytes)) return 0;
    const tavrin::test::TempDir& dir = game_folder();
    dir.write("scenario/fuzz.tvo", std::string(bytes));
    run(dir);
    // Reports append to the debug log; keep the folder from growing run after run.
    std::error_code ec;
    std::filesystem::remove(dir.path() + "/debugout.log", ec);
    return 0;
}
