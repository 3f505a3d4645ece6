// The volume and pan law of the sound output: a volume of 0..1000 becomes an attenuation of
// 2000 x log10(v / 1000) hundredths of a decibel, clamped to -10000..0 (0 and below are silent);
// a pan of -10000 (left) .. 10000 (right) attenuates the other side by as many hundredths.
#pragma once
#include <cmath>

namespace tavrin {

inline constexpr int kSilentAttenuation = -10000;

inline int volume_to_attenuation(int volume) {
    if (volume <= 0) return kSilentAttenuation;
    int a = static_cast<int>(2000.0 * std::log10(volume / 1000.0));
    return a < kSilentAttenuation ? kSilentAttenuation : a > 0 ? 0 : a;
}

// The linear gain of one channel after volume and pan attenuation (hundredths of a decibel).
inline float attenuation_gain(int hundredths) {
    if (hundredths <= kSilentAttenuation) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

struct ChannelGains {
    float left = 1.0f;
    float right = 1.0f;
};

inline ChannelGains volume_pan_gains(int volume, int pan) {
    int attenuation = volume_to_attenuation(volume);
    pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    int left = attenuation + (pan > 0 ? -pan : 0);
    int right = attenuation + (pan < 0 ? pan : 0);
    return {attenuation_gain(left), attenuation_gain(right)};
}

} // namespace tavrin
