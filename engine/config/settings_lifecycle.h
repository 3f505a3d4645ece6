// What start-up reads from the settings store and what the exit paths write back, in the order
// the engine does it. The window layer supplies the window's state and applies the results.
#pragma once
#include <string>

namespace tavrin {

class Environment;
class Settings;

struct StartupSettings {
    int nanido = 1;
    int game_speed = 1;
    int report_no_voice = 0;
    int report_no_pic = 0;
    int log_no_voice = 1;
    int log_no_pic = 1;
    int auto_open_error_line = 1;
    int fast_voice_play = 0;
    std::string watch_list;
    std::string editor = "none";
    int topmost = 0;
    int full_screen_freq = 0;
    int full_screen_bits = 0;
    int win_stat = 0; // display state at the last normal exit
    int win_pos_x = -9999;
    int win_pos_y = -9999;
};

// Reads NANIDO, GameSpeed, ReprotNoVoice, ReprotNoPic, LogNoVoice, LogNoPic, AutoOpenErrorLine,
// FastVoicePlay, WatchList, Editor, TOPMOST, FullScFreq, FullScBits and WinStat, writes WinStat
// "0" (so a crash before the next normal exit starts windowed), then reads WinPosX and WinPosY.
StartupSettings read_startup_settings(Settings& settings, const Environment& env);

// --- Crash marker ------------------------------------------------------------------------------
// True when the last run did not reach a normal exit.
bool previous_run_crashed(const Settings& settings);
// Start-up, after the single-instance check: AbnormalTerminateFlg "1".
void mark_run_started(Settings& settings);

struct ExitWindowState {
    int win_stat = 0;
    int nanido = 1;
    int game_speed = 1;
    int topmost = 0;
    int full_screen_freq = 0;
    int full_screen_bits = 0;
    int win_pos_x = -9999; // the windowed rectangle, also while in full screen
    int win_pos_y = -9999;
};
// Normal exit: only while the crash marker is still set, writes WinStat, NANIDO, GameSpeed,
// TOPMOST, FullScFreq, FullScBits, WinPosX and WinPosY; then clears the marker; then, when
// DELETEREGISTORYATEXIST is set, deletes the whole store.
void write_exit_settings(Settings& settings, const Environment& env, const ExitWindowState& state);
// The close prompt answered No: the run goes on, so the marker is set again and WinStat is "0".
void write_close_declined(Settings& settings);
// Leaving from an error report: clears the marker and saves no window state.
void write_error_exit(Settings& settings);

} // namespace tavrin
