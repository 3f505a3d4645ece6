#include "shell/startup.h"

#include <filesystem>

#include "engine.h"
#include "platform/file_system.h"
#include "tavrin_messages.h"

namespace tavrin {

bool start_data_layer(Engine& engine, const CommandLine& options, const std::string& executable_dir) {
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
        return false;
    }
    bool development = engine.resource_mode == ResourceMode::Development;
    engine.diag.set_distribution_mode(!development);
    engine.environment.load(res, kEnvironmentFileName);

    // Base folder: the HDD cache when one is named and worth it, else the game folder.
    if (!(development && res.setup_hdd_cache())) res.set_base_folder(fs::current_directory());

    mount_game_groups(res, engine.resource_mode, engine.environment.text(EnvText::CacheFolder));

    // Player settings: --settings-dir names the folder outright; otherwise the per-user folder
    // of the game's global scope, which is removed again when a delete leaves it empty.
    std::string global_scope = engine.environment.text(EnvText::RegGlobal);
    std::string local_scope = engine.environment.text(EnvText::RegLocal);
    if (!options.settings_dir.empty())
        engine.settings = Settings(fs::absolute_path(options.settings_dir), local_scope, false);
    else
        engine.settings = Settings(Settings::default_folder(global_scope), local_scope, true);

    engine.diag.set_caption(engine.environment.title(engine.settings));
    return true;
}

} // namespace tavrin
