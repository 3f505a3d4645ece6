/*
 * Binds script system calls to the engine's environment, its settings store and its run-time
 * settings. Each handler reads its arguments from the SysCallContext, calls a function on c.engine
 * and pushes one result. kConfigCalls lists the handlers by script name, and config_syscalls hands
 * that table out. The six speed and volume setters share set_runtime_value, which changes the live
 * value before it writes the store.
 */
#include "config/config_syscalls.h"

#include <string>

#include "config/runtime_settings.h"
#include "config/settings_calls.h"
#include "config/settings_values.h"
#include "engine.h"
#include "script/syscall_table_check.h"

namespace tavrin {

namespace {

// Accepts a number of either type: a float argument is turned into an int by truncate_to_int, and
// any other value is read with as_int.
int32_t int_arg(const SysCallContext& c, int k) {
    const Value& v = c.arg(k);
    return v.type == kTypeFloat ? truncate_to_int(v.as_float()) : v.as_int();
}

// --- Environment --------------------------------------------------------------------------------

CallStatus sys_client_width(SysCallContext& c) {
    // Goes through the free function client_width, which asks the environment for its CLIENT_WIDTH
    // value (640 when the file lacks it).
    return c.push_int(client_width(c.engine.environment));
}
CallStatus sys_client_height(SysCallContext& c) {
    return c.push_int(client_height(c.engine.environment));
}

// --- Values of the settings store -------------------------------------------------------------
// A write of "FullScreenFit" is for the display to re-read (refreshes_display); the window layer
// picks it up from the store when it applies the screen mode.

CallStatus sys_registry_set(SysCallContext& c) {
    // The value may be given as a float, in which case it is truncated to an int before it is
    // stored.
    std::string name(c.arg_text(0));
    return c.push_int(registry_set(c.engine.settings, name, int_arg(c, 1)));
}

CallStatus sys_registry_set_string(SysCallContext& c) {
    std::string name(c.arg_text(0)), text(c.arg_text(1));
    return c.push_int(registry_set_string(c.engine.settings, name, text));
}

CallStatus sys_registry_get(SysCallContext& c) {
    std::string name(c.arg_text(0));
    // The second argument is optional; without it, a missing setting reads as 0.
    int default_value = c.has_arg(1) ? int_arg(c, 1) : 0;
    return c.push_int(registry_get(c.engine.settings, name, default_value));
}

CallStatus sys_registry_get_string(SysCallContext& c) {
    std::string name(c.arg_text(0));
    // Without a second argument, a missing setting reads as empty text.
    std::string default_text = c.has_arg(1) ? std::string(c.arg_text(1)) : std::string();
    return c.push_string(registry_get_string(c.engine.settings, name, default_text));
}

// --- Options -------------------------------------------------------------------------------------

CallStatus sys_set_quickload_failsafe(SysCallContext& c) {
    return c.push_int(set_quickload_failsafe(c.engine.settings, int_arg(c, 0)));
}
CallStatus sys_get_quickload_failsafe(SysCallContext& c) {
    return c.push_int(get_quickload_failsafe(c.engine.settings, c.engine.environment));
}
CallStatus sys_get_font_anti(SysCallContext& c) {
    return c.push_int(get_font_anti(c.engine.settings, c.engine.environment));
}
CallStatus sys_get_fuchidori(SysCallContext& c) {
    return c.push_int(get_fuchidori(c.engine.settings, c.engine.environment));
}
CallStatus sys_get_font_bold(SysCallContext& c) {
    return c.push_int(get_font_bold(c.engine.settings, c.engine.environment));
}

// --- Speeds and volumes ------------------------------------------------------------------------
// The run-time value changes at once and the store keeps the choice. Volumes are kept within
// 0..1000; the sound channels take them from the run-time settings.

CallStatus set_runtime_value(SysCallContext& c, int RuntimeSettings::*field, Setting setting, bool volume) {
    // field selects the RuntimeSettings member through a pointer to member, and setting names the
    // matching entry of the store, so one body serves every speed and volume setter. Example:
    // set_sound_volume(1500) is kept within 0..1000, so 1000 goes to both places.
    int value = int_arg(c, 0);
    if (volume) value = clamp_volume(value);
    // The live value is set before the store is written, so the running game uses the new value
    // whatever write_setting returns; the script always receives 0.
    c.engine.runtime_settings.*field = value;
    write_setting(c.engine.settings, setting, value); // a failed write changes nothing for the script
    return c.push_int(0);
}

CallStatus sys_set_effect_speed(SysCallContext& c) {
    return set_runtime_value(c, &RuntimeSettings::effect_speed, Setting::EffectSpeed, false);
}
CallStatus sys_set_moji_speed(SysCallContext& c) {
    return set_runtime_value(c, &RuntimeSettings::moji_speed, Setting::MojiSpeed, false);
}
CallStatus sys_set_auto_speed(SysCallContext& c) {
    return set_runtime_value(c, &RuntimeSettings::auto_speed, Setting::AutoSpeed, false);
}
CallStatus sys_set_sound_volume(SysCallContext& c) {
    return set_runtime_value(c, &RuntimeSettings::sound_volume, Setting::SoundVolume, true);
}
CallStatus sys_set_voice_volume(SysCallContext& c) {
    return set_runtime_value(c, &RuntimeSettings::voice_volume, Setting::VoiceVolume, true);
}
CallStatus sys_set_music_volume(SysCallContext& c) {
    return set_runtime_value(c, &RuntimeSettings::music_volume, Setting::MusicVolume, true);
}

// Each row gives the script name, the handler, the argument list (a type letter and a name per
// argument, with optional ones in brackets), the result letter and a description. The "$" in
// "registry_get$" is part of the name that scripts call, and it keeps the text getter apart from
// the number getter.
constexpr SysCall kConfigCalls[] = {
    {"client_width", sys_client_width, "", "i", "width of the game picture (CLIENT_WIDTH, default 640)"},
    {"client_height", sys_client_height, "", "i", "height of the game picture (CLIENT_HEIGHT, default 480)"},
    {"registry_set", sys_registry_set, "s name, i value", "-", "stores a number in the player settings"},
    {"registry_set_string", sys_registry_set_string, "s name, s text", "-",
     "stores a text in the player settings"},
    {"registry_get", sys_registry_get, "s name, [i default]", "i",
     "a number from the player settings (default 0 when none is given)"},
    {"registry_get$", sys_registry_get_string, "s name, [s default]", "s",
     "a text from the player settings, up to 2047 bytes (default empty)"},
    {"set_quickload_failsafe", sys_set_quickload_failsafe, "i value", "-",
     "stores the quick-load safety option"},
    {"get_quickload_failsafe", sys_get_quickload_failsafe, "", "i", "the quick-load safety option"},
    {"get_font_anti", sys_get_font_anti, "", "i", "1 when message text is anti-aliased"},
    {"get_fuchidori", sys_get_fuchidori, "", "i", "1 when message text is outlined"},
    {"get_font_bold", sys_get_font_bold, "", "i", "1 when message text is bold"},
    {"set_effect_speed", sys_set_effect_speed, "i speed", "-",
     "sets and stores the effect speed (thousandths)"},
    {"set_moji_speed", sys_set_moji_speed, "i speed", "-", "sets and stores the text speed (thousandths)"},
    {"set_auto_speed", sys_set_auto_speed, "i speed", "-",
     "sets and stores the auto-play speed (thousandths)"},
    {"set_sound_volume", sys_set_sound_volume, "i volume", "-",
     "sets and stores the sound-effect volume (0..1000)"},
    {"set_voice_volume", sys_set_voice_volume, "i volume", "-", "sets and stores the voice volume (0..1000)"},
    {"set_music_volume", sys_set_music_volume, "i volume", "-", "sets and stores the music volume (0..1000)"},
};
// Compile-time check: a new row whose name repeats an existing one stops the build.
static_assert(all_names_distinct(kConfigCalls));

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const SysCall> config_syscalls() {
    return kConfigCalls;
}

} // namespace tavrin
