// The fixed series of mounts made at start-up. The order is the search priority: numbered
// variants first (data12 overrides data11 ... overrides data), every update mount before all others.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

class Resources;

// Resource mode: 0 development (loose folders), 1 distribution (archives).
enum class ResourceMode : int { Development = 0, Distribution = 1 };

// Group 1: update12..update1, update, then fastdata12..fastdata. Decides the resource mode: the
// first folder mount selects development, the first V3 archive selects distribution; anything
// else leaves it open, and still undecided at the end means distribution.
ResourceMode mount_update_group(Resources& res);

// The rest, after the environment file was read and the base folder set: scenario*, data*,
// slowdata*, stream* and voice* (the last two sound-only), and the picture cache folder. In
// development mode the HDD cache is refreshed before each of data*, slowdata*, stream*, voice*.
void mount_game_groups(Resources& res, ResourceMode mode, std::string_view picture_cache_folder);

// "name12", "name11", ..., "name1", "name": the order in which a numbered group is mounted.
void for_each_numbered_name(std::string_view name, const std::function<void(const std::string&)>& fn);

} // namespace tavrin
