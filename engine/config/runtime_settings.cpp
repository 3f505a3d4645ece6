/*
 * Fills the run-time speed and volume copies from the player's store through read_setting; only
 * the three volumes pass through clamp_volume, so a speed keeps whatever value read_setting
 * returns.
 */
#include "config/runtime_settings.h"

#include "config/settings_values.h"

namespace tavrin {

void RuntimeSettings::load(const Settings& settings, const Environment& env) {
    effect_speed = read_setting(settings, env, Setting::EffectSpeed);
    moji_speed = read_setting(settings, env, Setting::MojiSpeed);
    auto_speed = read_setting(settings, env, Setting::AutoSpeed);
    sound_volume = clamp_volume(read_setting(settings, env, Setting::SoundVolume));
    voice_volume = clamp_volume(read_setting(settings, env, Setting::VoiceVolume));
    music_volume = clamp_volume(read_setting(settings, env, Setting::MusicVolume));
}

} // namespace tavrin
