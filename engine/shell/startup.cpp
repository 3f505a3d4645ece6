#include "shell/startup.h"

#include <filesystem>

#include "config/settings_lifecycle.h"
#include "engine.h"
#include "platform/file_system.h"
#include "tavrin_messages.h"

namespace tavrin {

StartResult start_data_layer(Engine& engine, const CommandLine& options, const std::string& executable_dir) {
    Resources& res = engine.resources;

    // Group 1 decides between development and distribution mode.
    engine.resource_mode = mount_update_group(res);
    if (!res.exists(kEnvironmentFileName) && !executable_dir.empty()) {
        // Started from elsewhere (a launcher, a shortcut): try the engine's own folder.
        std::error_code ec;
        std::filesystem::current_path(executable_dir, ec);
        if (!ec) engine.resource_mode = mount_update_group(res);
    }
    if (!res.exists(kEnvironmentFileName)) {
        engine.diag.ask(engine.diag.caption(), msg::kMissingStartFiles, BoxButtons::Ok, BoxIcon::Error);
        return {false, 255};
    }
    bool development = engine.resource_mode == ResourceMode::Development;
    engine.diag.set_distribution_mode(!development);
    engine.environment.load(res, kEnvironmentFileName);

    // Player settings: --settings-dir names the folder outright; otherwise the per-user folder
    // of the game's global scope, which is removed again when a delete leaves it empty.
    std::string global_scope = engine.environment.text(EnvText::RegGlobal);
    std::string local_scope = engine.environment.text(EnvText::RegLocal);
    if (!options.settings_dir.empty())
        engine.settings = Settings(fs::absolute_path(options.settings_dir), local_scope, false);
    else
        engine.settings = Settings(Settings::default_folder(global_scope), local_scope, true);

    const std::string& title = engine.environment.title(engine.settings);
    engine.diag.set_caption(title);
    engine.saves.choose_save_folder();

    // One instance per title, unless the title asked for several ("(*)").
    if (engine.settings.read_int("MULTIPLE_EXEC", 0) == 0 && !engine.environment.claim_single_instance(engine.settings)) {
        engine.diag.ask(title, msg::kAlreadyRunning, BoxButtons::Ok, BoxIcon::Warning);
        return {false, 0};
    }

    // The crash marker: a run that did not end normally may have left a damaged disk cache.
    if (previous_run_crashed(engine.settings) && development &&
        engine.diag.ask(msg::kCrashCaption, msg::kCrashQuestion, BoxButtons::YesNo, BoxIcon::Warning) == BoxAnswer::Yes)
        res.set_discard_hdd_cache(true);
    mark_run_started(engine.settings);
    engine.runtime_settings.load(engine.settings, engine.environment);

    // Base folder: the HDD cache when one is named and worth it, else the game folder.
    if (!(development && res.setup_hdd_cache())) res.set_base_folder(fs::current_directory());

    mount_game_groups(res, engine.resource_mode, engine.environment.text(EnvText::CacheFolder));
    return {};
}

} // namespace tavrin
