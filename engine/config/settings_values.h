// The player settings the engine itself uses, with their defaults and read rules. Several defaults
// come from environment keys: the environment gives the game's default, the store the player's
// choice. Values a later subsystem defines (movie method, capture folder, dialog numbering, extra
// setup options) are read there with Settings directly.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "config/env_keys.h"

namespace tavrin {

class Environment;
class Settings;

// X(Id, "Name", fixed default, environment key that gives the default, or kNoEnv)
#define TAVRIN_SETTING_INT_VALUES(X)                                                                         \
    X(AbnormalTerminateFlg, "AbnormalTerminateFlg", 0, kNoEnv)                                               \
    X(WinStat, "WinStat", 0, kNoEnv)                                                                         \
    X(WinPosX, "WinPosX", -9999, kNoEnv)                                                                     \
    X(WinPosY, "WinPosY", -9999, kNoEnv)                                                                     \
    X(TopMost, "TOPMOST", 0, kNoEnv)                                                                         \
    X(FullScFreq, "FullScFreq", 0, kNoEnv)                                                                   \
    X(FullScBits, "FullScBits", 0, kNoEnv)                                                                   \
    X(Nanido, "NANIDO", 1, kNoEnv)       /* clamped to 0..4 */                                               \
    X(GameSpeed, "GameSpeed", 1, kNoEnv) /* clamped to 0..3 */                                               \
    X(EffectSpeed, "EffectSpeed", 0, EnvInt::EffectSpeed)                                                    \
    X(MojiSpeed, "MojiSpeed", 0, EnvInt::MojiSpeed)                                                          \
    X(AutoSpeed, "AutoSpeed", 0, EnvInt::AutoSpeed)                                                          \
    X(MusicVolume, "MusicVolume", 0, EnvInt::MusicVol)                                                       \
    X(VoiceVolume, "VoiceVolume", 0, EnvInt::VoiceVol)                                                       \
    X(SoundVolume, "SoundVolume", 0, EnvInt::SoundVol)                                                       \
    X(PlayMusic, "PlayMusic", 0, EnvInt::IsPlayMusic)                                                        \
    X(PlaySound, "PlaySound", 0, EnvInt::IsPlaySound)                                                        \
    X(TalkMale, "TalkMale", 0, EnvInt::IsTalkMale)                                                           \
    X(TalkFemale, "TalkFemale", 0, EnvInt::IsTalkFemale)                                                     \
    X(VoiceContinue, "VoiceContinue", 0, EnvInt::IsVoiceContinue)                                            \
    X(VoicePanning, "VoicePanning", 0, EnvInt::IsVoicePanning)                                               \
    X(VoiceMusicdown, "VoiceMusicdown", 0, kNoEnv)                                                           \
    X(VoiceMusicdownVol, "VoiceMusicdownVol", 500, kNoEnv)                                                   \
    X(KeepFastSkip, "KEEPFASTSKIP", 0, kNoEnv)                                                               \
    X(QuickloadFailsafe, "QuickloadFailsafe", 0, EnvInt::QuickloadFailsafe)                                  \
    X(QuicksaveFailsafe, "QuicksaveFailsafe", 0, EnvInt::QuicksaveFailsafe)                                  \
    X(QuickNum, "QuickNum", 0, kNoEnv)                                                                       \
    X(ConfigLastPage, "CONFIG_LASTPAGE", 0, kNoEnv)                                                          \
    X(FontAnti, "FontAnti", 1, kNoEnv)                                                                       \
    X(FontShadow, "FontShadow", 1, kNoEnv)                                                                   \
    X(Fuchidori, "Fuchidori", 1, kNoEnv)                                                                     \
    X(FontBold, "FontBold", 0, kNoEnv)                                                                       \
    X(SaveScreenpos, "SaveScreenpos", 1, kNoEnv)                                                             \
    X(FullScreenFit, "FullScreenFit", 0, kNoEnv) /* 1 when FITTOSCREEN is 2 */                               \
    X(WideMode, "WideMode", 0, kNoEnv)                                                                       \
    X(RegWidth3, "RegWidth3", 0, kNoEnv)       /* -1 with USEDIRECT3D; >0 clamped 640..2560 */               \
    X(RegHeight3, "RegHeight3", 0, kNoEnv)     /* -1 with USEDIRECT3D; >0 clamped 480..2560 */               \
    X(RegSyukusyou, "RegSyukusyou", 0, kNoEnv) /* see read_screen_reduction */                               \
    X(JoyUse, "JoyUse", 0, kNoEnv)                                                                           \
    X(MultipleExec, "MULTIPLE_EXEC", 0, kNoEnv)                                                              \
    X(IsUsePasteCtrlV, "IsUsePasteCtrlV", 0, kNoEnv)                                                         \
    X(DisableMenuPopup, "DisableMenuPopup", 0, kNoEnv)                                                       \
    X(LogNoVoice, "LogNoVoice", 1, kNoEnv)                                                                   \
    X(LogNoPic, "LogNoPic", 1, kNoEnv)                                                                       \
    X(AutoOpenErrorLine, "AutoOpenErrorLine", 1, kNoEnv)                                                     \
    X(ReprotNoVoice, "ReprotNoVoice", 0, kNoEnv)                                                             \
    X(ReprotNoPic, "ReprotNoPic", 0, kNoEnv)                                                                 \
    X(FastVoicePlay, "FastVoicePlay", 0, kNoEnv)

enum class Setting {
#define TAVRIN_SETTING_ENUM(id, name, fixed, env) id,
    TAVRIN_SETTING_INT_VALUES(TAVRIN_SETTING_ENUM)
#undef TAVRIN_SETTING_ENUM
        Count
};

inline constexpr EnvInt kNoEnv = EnvInt::Count;

struct SettingInfo {
    const char* name;
    int fixed_default;
    EnvInt env_default; // kNoEnv: fixed_default applies
};

inline constexpr std::array<SettingInfo, static_cast<size_t>(Setting::Count)> kSettingValues = {{
#define TAVRIN_SETTING_ROW(id, name, fixed, env) {name, fixed, env},
    TAVRIN_SETTING_INT_VALUES(TAVRIN_SETTING_ROW)
#undef TAVRIN_SETTING_ROW
}};
static_assert(kSettingValues.size() == static_cast<size_t>(Setting::Count));

constexpr const char* setting_name(Setting s) {
    return kSettingValues[static_cast<size_t>(s)].name;
}

// The default that applies when the value is absent.
int setting_default(Setting s, const Environment& env);
// The stored value or its default, with the value's read rule (NANIDO 0..4, GameSpeed 0..3,
// RegWidth3 640..2560 and RegHeight3 480..2560 when positive).
int read_setting(const Settings& settings, const Environment& env, Setting s);
// "%d" of the value. 0 or -1.
int write_setting(Settings& settings, Setting s, int value, bool flush = false);

// "VoiceSetupLvl%d", index 0..29, default 1000. An index outside 0..29 reads the default.
inline constexpr int kVoiceSetupLevels = 30;
int read_voice_setup_level(const Settings& settings, int index);
int write_voice_setup_level(Settings& settings, int index, int value);
// "FastModeFlg_AR": its default is the run-time value the caller holds.
int read_fast_mode_flag(const Settings& settings, int current);
// "WatchList" (default empty) and "Editor" (default "none"), both up to 259 characters.
std::string read_watch_list(const Settings& settings);
std::string read_editor(const Settings& settings);

// --- Settings that depend on the screen ------------------------------------------------------
// 100 * width / height of the primary screen: up to 135 gives 0, 136..174 gives 1, else 2.
int screen_aspect_class(int screen_width, int screen_height);
// "FullScWide5": default 0 when DEFAULTISWIDE is set, else the aspect class; always 0 on a screen
// of aspect class 0.
int read_full_screen_wide(const Settings& settings, const Environment& env, int aspect_class);
// "RegSyukusyou": 0 below a CLIENT_WIDTH of 1280; otherwise the stored level (0..2), at least 1 on
// a screen narrower than 1280 pixels and 2 on one narrower than 1024.
int read_screen_reduction(const Settings& settings, const Environment& env, int screen_width);

} // namespace tavrin
