// Bodies of the system calls on player settings, over the store. The dispatcher passes the
// arguments in the order the script writes them and pushes the result.
#pragma once
#include <string>
#include <string_view>

namespace tavrin {

class Environment;
class Settings;

// registry_set / registry_set_string: write the value; result 0. A write of "FullScreenFit"
// must make the display re-read it: see refreshes_display.
int registry_set(Settings& settings, std::string_view name, int value);
int registry_set_string(Settings& settings, std::string_view name, std::string_view text);
bool refreshes_display(std::string_view name);
// registry_get / registry_get$: read with the default (0 / empty when the script gives none).
int registry_get(const Settings& settings, std::string_view name, int default_value = 0);
inline constexpr size_t kRegistryStringCapacity = 2048; // up to 2047 characters
std::string registry_get_string(const Settings& settings, std::string_view name,
                                std::string_view default_text = {});

int set_quickload_failsafe(Settings& settings, int value);
int get_quickload_failsafe(const Settings& settings, const Environment& env);
int get_font_anti(const Settings& settings, const Environment& env);
int get_fuchidori(const Settings& settings, const Environment& env);
int get_font_bold(const Settings& settings, const Environment& env);

} // namespace tavrin
