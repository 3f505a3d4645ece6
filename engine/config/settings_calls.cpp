/*
 * Implements the script-facing settings calls as thin wrappers over Settings and the named
 * settings of settings_values.h. The setters ignore the store's result and return 0, so a script
 * never sees a failed write. registry_get_string passes a 2048-byte capacity, yet a stored value
 * still comes back at most 511 bytes, while its default keeps up to 2047.
 */
#include "config/settings_calls.h"

#include "config/settings.h"
#include "config/settings_values.h"

namespace tavrin {

int registry_set(Settings& settings, std::string_view name, int value) {
    settings.write_int(name, value); // a failed write is ignored, as every settings write
    return 0;
}

int registry_set_string(Settings& settings, std::string_view name, std::string_view text) {
    settings.write(name, text);
    return 0;
}

// An exact, case-sensitive match against the single name setting_name gives for
// Setting::FullScreenFit.
bool refreshes_display(std::string_view name) {
    return name == setting_name(Setting::FullScreenFit);
}

int registry_get(const Settings& settings, std::string_view name, int default_value) {
    return settings.read_int(name, default_value);
}

std::string registry_get_string(const Settings& settings, std::string_view name,
                                std::string_view default_text) {
    std::string out;
    settings.read(name, default_text, out, kRegistryStringCapacity);
    return out;
}

int set_quickload_failsafe(Settings& settings, int value) {
    write_setting(settings, Setting::QuickloadFailsafe, value);
    return 0;
}

int get_quickload_failsafe(const Settings& settings, const Environment& env) {
    return read_setting(settings, env, Setting::QuickloadFailsafe);
}

int get_font_anti(const Settings& settings, const Environment& env) {
    return read_setting(settings, env, Setting::FontAnti);
}
int get_fuchidori(const Settings& settings, const Environment& env) {
    return read_setting(settings, env, Setting::Fuchidori);
}
int get_font_bold(const Settings& settings, const Environment& env) {
    return read_setting(settings, env, Setting::FontBold);
}

} // namespace tavrin
