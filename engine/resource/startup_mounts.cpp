/*
 * Makes the start-up mounts through Resources::mount in a fixed order. The update and fastdata
 * groups come first and settle the resource mode. The game groups then use that mode to decide
 * whether to refresh the HDD cache. for_each_numbered_name expands each group name into twelve
 * numbered names and the plain name, highest number first.
 */
#include "resource/startup_mounts.h"

#include "resource/resources.h"

namespace tavrin {

void for_each_numbered_name(std::string_view name, const std::function<void(const std::string&)>& fn) {
    // Thirteen calls: for "data", data12 down to data1, then data.
    for (int i = 12; i >= 1; --i) fn(std::string(name) + std::to_string(i));
    fn(std::string(name));
}

ResourceMode mount_update_group(Resources& res) {
    enum { Undecided, Development, Distribution } decided = Undecided;
    auto mount_one = [&](const std::string& name) {
        int kind = res.mount(name);
        // Only the first mount that returns 0 or 2 decides the mode. Later mounts are still made
        // but no longer change it.
        if (decided != Undecided) return;
        if (kind == 0) decided = Development;
        else if (kind == 2) decided = Distribution;
    };
    for_each_numbered_name("update", mount_one);
    for_each_numbered_name("fastdata", mount_one);
    // A mode still undecided here becomes distribution.
    return decided == Development ? ResourceMode::Development : ResourceMode::Distribution;
}

void mount_game_groups(Resources& res, ResourceMode mode, std::string_view picture_cache_folder) {
    for_each_numbered_name("scenario", [&](const std::string& n) { res.mount(n); });
    auto cached_mount = [&](bool sound_only) {
        // mode and sound_only are captured by value because the returned lambda outlives the call
        // to cached_mount. res is a reference that lives through mount_game_groups.
        return [&res, mode, sound_only](const std::string& n) {
            if (mode == ResourceMode::Development) res.refresh_hdd_cache(n);
            res.mount(n, sound_only);
        };
    };
    for_each_numbered_name("data", cached_mount(false));
    for_each_numbered_name("slowdata", cached_mount(false));
    for_each_numbered_name("stream", cached_mount(true));
    for_each_numbered_name("voice", cached_mount(true));
    // The picture cache folder is mounted last, behind every group above.
    res.mount(picture_cache_folder);
}

} // namespace tavrin
