// The keys of the environment file: one list each for number keys and text keys, from which the
// enums and the tables of names, defaults and limits are generated.
//
// Keys that remove or grey menu commands only carry their values here; the window layer trims the
// menu from them (see menu_trim in environment.h).
#pragma once
#include <array>
#include <cstddef>

namespace tavrin {

// X(Id, "NAME", value when absent, cached)
// Cached keys are looked up at most once per run; the first answer (found or default) stays.
#define TAVRIN_ENV_INT_KEYS(X)                                                                               \
    X(ClientWidth, "CLIENT_WIDTH", 640, true)                                                                \
    X(ClientHeight, "CLIENT_HEIGHT", 480, true)                                                              \
    X(DeleteRegistryAtExit, "DELETEREGISTORYATEXIST", 0, false)                                              \
    X(EffectSpeed, "EFFECTSPEED", 1000, true)                                                                \
    X(MojiSpeed, "MOJISPEED", 1000, true)                                                                    \
    X(AutoSpeed, "AUTOSPEED", 1000, true)                                                                    \
    X(MusicVol, "MUSICVOL", 650, true)                                                                       \
    X(VoiceVol, "VOICEVOL", 1000, true)                                                                      \
    X(SoundVol, "SOUNDVOL", 650, true)                                                                       \
    X(IsTalkMale, "ISTALKMALE", 1, true)                                                                     \
    X(IsTalkFemale, "ISTALKFEMALE", 1, true)                                                                 \
    X(IsPlayMusic, "ISPLAYMUSIC", 1, true)                                                                   \
    X(IsPlaySound, "ISPLAYSOUND", 1, true)                                                                   \
    X(IsVoiceContinue, "ISVOICECONTINUE", 0, true)                                                           \
    X(IsVoicePanning, "ISVOICEPANNING", 0, true)                                                             \
    X(VoiceSkipDef, "VOICESKIPDEF", 0, true)                                                                 \
    X(QuickloadFailsafe, "QUICKLOAD_FAILSAFE", 2, true)                                                      \
    X(QuicksaveFailsafe, "QUICKSAVE_FAILSAFE", 0, true)                                                      \
    X(MovieMethod, "MOVIEMETHOD", 1, false) /* raw value; see Environment::movie_method */                   \
    X(FitToScreen, "FITTOSCREEN", 0, false)                                                                  \
    X(UseDirect3D, "USEDIRECT3D", 0, true)                                                                   \
    X(DetectWideMonitor, "DETECTWIDEMONITOR", 1, true)                                                       \
    X(DefaultIsWide, "DEFAULTISWIDE", -1, true) /* default computed; see Environment::value */               \
    X(WideModeMenu, "WIDEMODEMENU", 0, true)                                                                 \
    X(IgnoreScreenMode, "IGNORESCREENMODE", 0, true)                                                         \
    X(FreeFixClientArea, "FREEFIXCLIENTAREA", 0, true)                                                       \
    X(ForceDistribute, "FORCEDISTRIBUTE", 0, true)                                                           \
    X(MaxFps, "MAX_FPS", 1000, false) /* raw value; see Environment::max_fps */                              \
    X(Tategaki, "TATEGAKI", 0, true)                                                                         \
    X(KinsokuType, "KINSOKU_TYPE", 0, true)                                                                  \
    X(SpaceIndent, "SPACEINDENT", 1, false)                                                                  \
    X(IndentOffset, "INDENTOFFSET", 0, false)                                                                \
    X(NamePopup, "NAMEPOPUP", 1, false)                                                                      \
    X(HamideOut, "HAMIDEOUT", 1, false)                                                                      \
    X(FontCacheSmart, "FONTCACHESMART", 0, true)                                                             \
    X(EraseOnSpace, "ERASEONSPACE", 0, true)                                                                 \
    X(CapsMode, "CAPSMODE", 0, true)                                                                         \
    X(CtrlKeyDef, "CTRLKEYDEF", 0, true)                                                                     \
    X(NoUpdateOnWait0, "NOUPDATEONWAIT0", 0, true)                                                           \
    X(GuiExitDlg, "GUIEXITDLG", 0, true)                                                                     \
    X(JoyUse, "JOYUSE", 0, true)                                                                             \
    X(FontSel, "FONTSEL", 0, true)                                                                           \
    X(VoiceSel, "VOICESEL", 0, true)                                                                         \
    X(NoConfig, "NOCONFIG", 0, true)                                                                         \
    X(NoSaveAs, "NOSAVEAS", 0, true)                                                                         \
    X(LoadSaveDisable, "LOADSAVEDISABLE", 0, true)                                                           \
    X(CaptureDisable, "CAPTUREDISABLE", 0, true)                                                             \
    X(FnDisable, "FNDISABLE", 0, true)                                                                       \
    X(RetLastSelEnable, "RETLASTSEL_ENABLE", 0, true)                                                        \
    X(UseExtraSetup, "USEEXTRASETUP", 0, true)                                                               \
    X(QuimMenu, "QUIMMENU", 0, true)                                                                         \
    X(BrexMenu, "BREXMENU", 0, true)                                                                         \
    X(OdunMenu, "ODUNMENU", 0, true)                                                                         \
    X(ParskMenu, "PARSKMENU", 0, true)                                                                       \
    X(LumitMenu, "LUMITMENU", 0, true)                                                                       \
    X(GenderFree, "GENDERFREE", 0, true)                                                                     \
    X(SaveToMyDoc, "SAVETOMYDOC", 0, false)

// One enumerator per row of TAVRIN_ENV_INT_KEYS, in list order. Each enumerator's value is
// therefore the index of its row in kEnvIntKeys and in the environment's per-key caches, and Count
// ends up equal to the number of rows. Adding a key needs only a new row in the list, because the
// enum and the table both expand the same macro and so stay aligned.
enum class EnvInt {
#define TAVRIN_ENV_ENUM(id, name, absent, cached) id,
    TAVRIN_ENV_INT_KEYS(TAVRIN_ENV_ENUM)
#undef TAVRIN_ENV_ENUM
        Count
};

// One row of the number-key table, read by Environment::value for every lookup of an EnvInt key.
struct EnvIntKeyInfo {
    // The key as it is written at the start of a line of the environment file. Lookup compares it
    // byte for byte, so case matters, and when several lines carry this name the first one wins.
    const char* name;
    // Returned when the key is missing. A key that is present but not numeric gives 0 through
    // parse_c_int, not this value. For DefaultIsWide the -1 is never returned: when that key is
    // missing, Environment::value computes the answer from the client size instead.
    int absent;
    // When true, Environment::value stores its first answer, found or default, in int_cache_ and
    // returns it on every later call. When false, the entries are scanned again on each call.
    // MovieMethod and MaxFps are uncached, and movie_method and max_fps reinterpret their raw
    // values.
    bool cached;
};

// Rows appear in the same order as the enumerators. For example,
// kEnvIntKeys[static_cast<size_t>(EnvInt::MusicVol)] is {"MUSICVOL", 650, true}. The array has
// Count elements, so it can hold exactly one row per enumerator.
inline constexpr std::array<EnvIntKeyInfo, static_cast<size_t>(EnvInt::Count)> kEnvIntKeys = {{
#define TAVRIN_ENV_ROW(id, name, absent, cached) {name, absent, cached},
    TAVRIN_ENV_INT_KEYS(TAVRIN_ENV_ROW)
#undef TAVRIN_ENV_ROW
}};

// X(Id, "NAME", value when absent, length limit in characters (0: none), cached)
// Cached text keys keep their first answer in a buffer of 2047 characters. A default of nullptr
// stands for a default that is not a fixed text (see Environment::text).
#define TAVRIN_ENV_TEXT_KEYS(X)                                                                              \
    X(TitleBar, "TITLEBAR", nullptr, 0, true) /* default title */                                            \
    X(Startup, "STARTUP", "start", 0, true)                                                                  \
    X(CacheFolder, "CACHEFOLDER", "pic_cache", 0, true)                                                      \
    X(RegGlobal, "REG_GLOBAL", "TAVRIN_SYSTEM", 0, true)                                                     \
    X(RegLocal, "REG_LOCAL", "TAVRIN_RUNTIME", 0, true)                                                      \
    X(GyoutouKinsoku, "GYOUTOUKINSOKU", "", 255, false)   /* empty: built-in set */                          \
    X(GyoumatuKinsoku, "GYOUMATUKINSOKU", "", 255, false) /* empty: built-in set */                          \
    X(CaptureName, "CAPTURE_NAME", "Capture_", 259, false)                                                   \
    X(HelpFile, "HELP_FILE", "none", 0, true)                                                                \
    X(AltGender, "ALTGENDER", "-", 0, true)                                                                  \
    X(InstFol, "INSTFOL", "TavrinGames", 259, false)                                                         \
    X(InstTo, "INSTTO", "TavrinGames", 259, false)                                                           \
    X(AppName, "APPNAME", nullptr, 127, false) /* default title */                                           \
    X(Version, "VERSION", "Build Thu Jul  2 00:23:45 2015", 127, false)                                      \
    X(Copyright, "COPYRIGHT", "Copyright (C) The Tavrin engine developers", 127, false)                      \
    X(Url, "URL", "", 0, false)                                                                              \
    X(SupportUrl, "SUPPORTURL", "", 0, false)                                                                \
    X(SupportStr, "SUPPORTSTR", "", 0, false)

// Built from TAVRIN_ENV_TEXT_KEYS in the same way as EnvInt; each value indexes kEnvTextKeys and
// the text caches, and Count is the number of text rows.
enum class EnvText {
#define TAVRIN_ENV_ENUM(id, name, absent, limit, cached) id,
    TAVRIN_ENV_TEXT_KEYS(TAVRIN_ENV_ENUM)
#undef TAVRIN_ENV_ENUM
        Count
};

// One row of the text-key table, read by Environment::text for every lookup of an EnvText key.
struct EnvTextKeyInfo {
    // The name looked up in the environment file, with the same exact, first-line-wins matching as
    // for number keys.
    const char* name;
    // Text returned when the key is missing. nullptr, used by TitleBar and AppName, makes
    // Environment::text return msg::kDefaultTitle instead. An empty string is a real default: for
    // the two kinsoku keys, the list's own comment gives it the meaning of the built-in set.
    const char* absent;
    // Maximum length in characters. cut_to applies it whether the text comes from the file or from
    // the default, and 0 applies no cut of its own. Example: a 300-character CAPTURE_NAME is cut
    // to 259. Cached keys are cut again to kCachedTextLength, so cached text stays bounded even
    // with a limit of 0.
    size_t limit;
    // The same rule as for number keys: the first answer, after both cuts, is kept in text_cache_
    // and returned unchanged on every later call.
    bool cached;
};

// Rows follow the EnvText order. For example, kEnvTextKeys[static_cast<size_t>(EnvText::Startup)]
// is {"STARTUP", "start", 0, true}. The defaults are string literals or nullptr, so the table can
// hold plain pointers to them.
inline constexpr std::array<EnvTextKeyInfo, static_cast<size_t>(EnvText::Count)> kEnvTextKeys = {{
#define TAVRIN_ENV_ROW(id, name, absent, limit, cached) {name, absent, limit, cached},
    TAVRIN_ENV_TEXT_KEYS(TAVRIN_ENV_ROW)
#undef TAVRIN_ENV_ROW
}};

// The arrays are declared with Count elements, so a surplus row would not compile. These checks
// state the one-row-per-enumerator rule where a reader of the tables sees it.
static_assert(kEnvIntKeys.size() == static_cast<size_t>(EnvInt::Count));
static_assert(kEnvTextKeys.size() == static_cast<size_t>(EnvText::Count));

} // namespace tavrin
