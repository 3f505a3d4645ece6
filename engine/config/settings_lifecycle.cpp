/*
 * Reads the start-up values from the settings store and writes back what each exit path leaves,
 * with AbnormalTerminateFlg kept as a crash marker across the run. At start-up,
 * read_startup_settings and mark_run_started run first. The run then ends in write_exit_settings
 * or write_error_exit, or write_close_declined sets the marker again because the run goes on. Only
 * write_exit_settings saves window state, and only while the marker is still set. A stored marker
 * therefore tells the next start whether the last run reached one of the clearing paths.
 */
#include "config/settings_lifecycle.h"

#include "config/environment.h"
#include "config/settings.h"
#include "config/settings_values.h"

namespace tavrin {

// Each integer goes through read_setting, so missing entries take their defaults and NANIDO and
// GameSpeed come back clamped; WatchList and Editor are string reads with their own defaults.
StartupSettings read_startup_settings(Settings& settings, const Environment& env) {
    StartupSettings s;
    s.nanido = read_setting(settings, env, Setting::Nanido);
    s.game_speed = read_setting(settings, env, Setting::GameSpeed);
    s.report_no_voice = read_setting(settings, env, Setting::ReprotNoVoice);
    s.report_no_pic = read_setting(settings, env, Setting::ReprotNoPic);
    s.log_no_voice = read_setting(settings, env, Setting::LogNoVoice);
    s.log_no_pic = read_setting(settings, env, Setting::LogNoPic);
    s.auto_open_error_line = read_setting(settings, env, Setting::AutoOpenErrorLine);
    s.fast_voice_play = read_setting(settings, env, Setting::FastVoicePlay);
    s.watch_list = read_watch_list(settings);
    s.editor = read_editor(settings);
    s.topmost = read_setting(settings, env, Setting::TopMost);
    s.full_screen_freq = read_setting(settings, env, Setting::FullScFreq);
    s.full_screen_bits = read_setting(settings, env, Setting::FullScBits);
    s.win_stat = read_setting(settings, env, Setting::WinStat);
    // WinStat is reset and flushed right after it is read. If the run never reaches
    // write_exit_settings, the next start reads 0 rather than the last display state.
    write_setting(settings, Setting::WinStat, 0, true);
    s.win_pos_x = read_setting(settings, env, Setting::WinPosX);
    s.win_pos_y = read_setting(settings, env, Setting::WinPosY);
    return s;
}

bool previous_run_crashed(const Settings& settings) {
    // A missing entry reads as 0, so a store with no marker counts as a clean previous exit.
    return settings.read_int(setting_name(Setting::AbnormalTerminateFlg), 0) != 0;
}

void mark_run_started(Settings& settings) {
    // Flushed at once, so the marker reaches the store even if the process dies before any later
    // write.
    write_setting(settings, Setting::AbnormalTerminateFlg, 1, true);
}

void write_exit_settings(Settings& settings, const Environment& env, const ExitWindowState& state) {
    if (previous_run_crashed(settings)) { // still set: this run's marker, nobody cleared it yet
        write_setting(settings, Setting::WinStat, state.win_stat);
        write_setting(settings, Setting::Nanido, state.nanido);
        write_setting(settings, Setting::GameSpeed, state.game_speed);
        write_setting(settings, Setting::TopMost, state.topmost);
        write_setting(settings, Setting::FullScFreq, state.full_screen_freq);
        write_setting(settings, Setting::FullScBits, state.full_screen_bits);
        write_setting(settings, Setting::WinPosX, state.win_pos_x);
        write_setting(settings, Setting::WinPosY, state.win_pos_y);
    }
    // Cleared whether or not window state was written above; this write uses write_setting's
    // default of no flush.
    write_setting(settings, Setting::AbnormalTerminateFlg, 0);
    // Erasing comes after the marker is cleared, so with the environment flag set nothing written
    // above survives.
    if (env.value(EnvInt::DeleteRegistryAtExit) != 0) settings.erase();
}

void write_close_declined(Settings& settings) {
    // Both writes are flushed: the marker is set again because the run continues, and WinStat is
    // reset as at start-up.
    write_setting(settings, Setting::AbnormalTerminateFlg, 1, true);
    write_setting(settings, Setting::WinStat, 0, true);
}

void write_error_exit(Settings& settings) {
    write_setting(settings, Setting::AbnormalTerminateFlg, 0);
}

} // namespace tavrin
