// The run-time copies of the player's speed and volume settings: the values the engine works with
// now. The settings store keeps the player's choice on disk; the layers that apply these values
// (effects and message text for the speeds, the sound channels for the volumes) read them here.
#pragma once

namespace tavrin {

class Environment;
class Settings;

struct RuntimeSettings {
    static constexpr int kMaxVolume = 1000;

    // Speeds in thousandths (1000: normal).
    int effect_speed = 1000;
    int moji_speed = 1000;
    int auto_speed = 1000;
    // Volumes 0..1000.
    int sound_volume = kMaxVolume;
    int voice_volume = kMaxVolume;
    int music_volume = kMaxVolume;

    // Every value from the store, or its default (the environment's) when the store has none.
    void load(const Settings& settings, const Environment& env);
};

// A volume as the engine keeps it: clamped to 0..1000.
constexpr int clamp_volume(int volume) {
    return volume < 0 ? 0 : volume > RuntimeSettings::kMaxVolume ? RuntimeSettings::kMaxVolume : volume;
}

} // namespace tavrin
