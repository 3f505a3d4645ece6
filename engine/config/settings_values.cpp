/*
 * Resolves each enumerated setting's default, reads stored values through Settings with
 * per-setting clamps, and writes values back as decimal text. setting_default consults the
 * kSettingValues row, with a few settings computed from environment keys instead. read_setting
 * passes that default to Settings::read_int and then applies the range rule. The remaining
 * functions handle named entries outside the table and values that depend on the screen size.
 */
#include "config/settings_values.h"

#include <algorithm>

#include "config/environment.h"
#include "config/settings.h"

namespace tavrin {

// FullScreenFit, RegWidth3 and RegHeight3 ignore their table row. Other settings take the
// environment value when their row names an environment key, else the fixed default. Example: with
// UseDirect3D nonzero, RegWidth3 defaults to -1.
int setting_default(Setting s, const Environment& env) {
    const SettingInfo& info = kSettingValues[static_cast<size_t>(s)];
    switch (s) {
    case Setting::FullScreenFit:
        return env.value(EnvInt::FitToScreen) == 2 ? 1 : 0;
    case Setting::RegWidth3:
    case Setting::RegHeight3:
        return env.value(EnvInt::UseDirect3D) != 0 ? -1 : 0;
    default:
        break;
    }
    return info.env_default != kNoEnv ? env.value(info.env_default) : info.fixed_default;
}

int read_setting(const Settings& settings, const Environment& env, Setting s) {
    // The default is computed before the read, so environment keys matter only when the entry is
    // absent from the store.
    int value = settings.read_int(setting_name(s), setting_default(s, env));
    switch (s) {
    case Setting::Nanido:
        return std::clamp(value, 0, 4);
    case Setting::GameSpeed:
        return std::clamp(value, 0, 3);
    case Setting::RegWidth3:
        // Zero and negative values, including the -1 default, pass through unclamped. A stored 300
        // becomes 640 and 3000 becomes 2560.
        return value > 0 ? std::clamp(value, 640, 2560) : value;
    case Setting::RegHeight3:
        return value > 0 ? std::clamp(value, 480, 2560) : value;
    default:
        return value;
    }
}

int write_setting(Settings& settings, Setting s, int value, bool flush) {
    return settings.write(setting_name(s), std::to_string(value), flush);
}

namespace {
std::string voice_setup_name(int index) {
    return "VoiceSetupLvl" + std::to_string(index);
}
} // namespace

int read_voice_setup_level(const Settings& settings, int index) {
    // Out-of-range indexes never reach the store: reads return 1000 and writes below return -1.
    if (index < 0 || index >= kVoiceSetupLevels) return 1000;
    return settings.read_int(voice_setup_name(index), 1000);
}

int write_voice_setup_level(Settings& settings, int index, int value) {
    if (index < 0 || index >= kVoiceSetupLevels) return -1;
    return settings.write_int(voice_setup_name(index), value);
}

int read_fast_mode_flag(const Settings& settings, int current) {
    return settings.read_int("FastModeFlg_AR", current);
}

std::string read_watch_list(const Settings& settings) {
    std::string out;
    settings.read("WatchList", "", out, 260);
    return out;
}

std::string read_editor(const Settings& settings) {
    std::string out;
    settings.read("Editor", "none", out, 260);
    return out;
}

int screen_aspect_class(int screen_width, int screen_height) {
    if (screen_height <= 0) return 0;
    // The ratio is computed in 64 bits so width * 100 cannot overflow int. Example: 1920x1080
    // gives 177, class 2; 1280x800 gives 160, class 1; 1280x1024 gives 125, class 0.
    int64_t ratio = int64_t{screen_width} * 100 / screen_height;
    if (ratio <= 135) return 0;
    return ratio < 175 ? 1 : 2;
}

int read_full_screen_wide(const Settings& settings, const Environment& env, int aspect_class) {
    // The stored value is still read on a class-0 screen but is replaced by 0 in the return.
    int fallback = env.value(EnvInt::DefaultIsWide) != 0 ? 0 : aspect_class;
    int value = settings.read_int("FullScWide5", fallback);
    return aspect_class == 0 ? 0 : value;
}

int read_screen_reduction(const Settings& settings, const Environment& env, int screen_width) {
    // The client-width gate comes first, then the screen width can raise the stored level.
    // Example: a stored 0 on a 1152-wide screen returns max(0, 1) = 1, and any level on an
    // 800-wide screen returns 2.
    if (env.client_width() < 1280) return 0;
    int level = std::clamp(settings.read_int(setting_name(Setting::RegSyukusyou), 0), 0, 2);
    if (screen_width < 1024) return 2;
    if (screen_width < 1280) return std::max(level, 1);
    return level;
}

} // namespace tavrin
