#include "shell/main_loop.h"

#include <optional>

#include "common/crc32.h"
#include "config/settings_values.h"
#include "engine.h"
#include "script/object_file.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

ScriptObject& prepare_and_load(Engine& engine, const std::string& name) {
    if (engine.resource_mode == ResourceMode::Development) engine.script.objects.prepare(name);
    return engine.script.objects.load(name);
}

ScriptThread& main_thread(Engine& engine) {
    ScriptThread* t = engine.script.find_thread(0);
    return t ? *t : engine.script.create_thread(0);
}

} // namespace

void reset_game(Engine& engine) {
    engine.script.game_reset();
    engine.saves.on_game_reset(); // the first reset loads the "#" variables and the read marks
    engine.sprites.reset_all();
    engine.sound.reset();
    engine.input.clear_live_states();
    engine.text.reset();
}

void carry_out_requests(Engine& engine) {
    std::optional<int> request = engine.input.take_request();
    if (!request) return;
    for (const RequestEvent& e : kRequestEvents) {
        if (e.request != *request) continue;
        // Every event gets the request number; the wide-mode change also the new "WideMode".
        Value args[2] = {Value::of_int(e.request), Value::of_int(0)};
        size_t count = 1;
        if (e.request == 94) {
            args[1] = Value::of_int(read_setting(engine.settings, engine.environment, Setting::WideMode));
            count = 2;
        }
        engine.script.run_event(crc32(e.name), std::span<const Value>(args, count));
        return;
    }
}

int run_game(Engine& engine) {
    ScriptEngine& vm = engine.script;
    std::string start = engine.environment.text(EnvText::Startup);

    // Initialisation: what exists when "$init@GLOBAL" ends is permanent.
    reset_game(engine);
    prepare_and_load(engine, start);
    auto init = vm.objects.find_function(crc32("$init@GLOBAL"), 0);
    if (!init) {
        engine.diag.ask(engine.diag.caption(), msg::kNoInitFunction, BoxButtons::Ok, BoxIcon::Error);
        engine.on_error_exit();
        engine.exit(-1);
    }
    main_thread(engine).frame().ip = *init;
    vm.initialising = true;
    vm.run_scheduler();
    vm.make_hooks_permanent();
    engine.sprites.mark_permanent_all();
    engine.text.keep_start_state();
    vm.initialising = false;

    for (;;) {
        reset_game(engine);
        engine.saves.on_game_start();
        std::string name = vm.pending_start.empty() ? start : vm.pending_start;
        vm.pending_start.clear();
        ScriptObject* object = &prepare_and_load(engine, name);
        while (object->entry == kNoEntry) {
            // Without an entry the game could only restart at once, for ever (silently, in
            // distribution mode): the report is shown in both modes, Retry loads the object
            // again (it may have been mended meanwhile), Cancel ends the program.
            std::string shown = name == start ? object_base_name(name) + ".tvs" : name;
            engine.diag.error_box(msg::kNoEntryFunction, shown.c_str());
            object = &prepare_and_load(engine, name);
        }
        main_thread(engine).frame().ip = object->address_of(object->entry);

        // The start event gets: the load result, an empty string, and whether a game was loaded.
        Value args[3] = {Value::of_int(0), vm.heap.string_value(""), Value::of_int(0)};
        vm.run_event(crc32(kStartEventName), args);
        vm.heap.release(args[1]);
        // 2 load, 5 every thread ended, 6 restart: the last two start the game again.
        int reason = vm.run_scheduler();
        while (reason == kYieldLoadGame && vm.load_requested) {
            // The saved game was read and checked when it was asked for; it replaces the game now.
            vm.load_requested = false;
            reset_game(engine);
            if (!engine.saves.carry_out_load()) break;
            Value loaded[3] = {Value::of_int(engine.saves.load_result()), vm.heap.string_value(""), Value::of_int(1)};
            vm.run_event(crc32(kStartEventName), loaded);
            vm.heap.release(loaded[1]);
            reason = vm.run_scheduler();
        }
        // A game whose main thread ends at once would restart without pause; a millisecond per
        // restart keeps that from spinning a core (and lets a virtual clock reach --run-ms).
        vm.clock.sleep(1);
    }
}

} // namespace tavrin
