// Sound system calls. With no audio device every call does nothing and returns 0 (or an empty
// text). Waits re-run every 10 ms while the stream plays and its end has not been heard.
#include "sound/sound_syscalls.h"

#include <string>

#include "config/settings_values.h"
#include "engine.h"
#include "script/syscall_table_check.h"
#include "sound/sound.h"

namespace tavrin {

namespace {

// Script system calls for music, voice, the four effect channels and the numbered channels, each
// checking for an audio device, handing its arguments to the engine's Sound object and pushing 0
// (or an empty text) as its result. Waiting calls keep their progress in the calling frame's
// wait_deadline and wait_aux, return c.wait() to be run again later, and end through done(), which
// clears both fields so the next wait on that frame starts fresh. Effect calls are instantiated
// per channel by a template argument and numbered-channel calls once for voice and once for sound
// channels. Macros expand them into the kSoundCalls table that sound_syscalls exposes;
// kWaitStarted is the bit in wait_aux that marks a begun wait.
constexpr uint32_t kWaitStarted = 1;
// Milliseconds before a blocked wait_playing call runs again to read the state afresh; the
// deadline becomes now + 10.
constexpr uint32_t kWaitRerun = 10;

Sound& snd(SysCallContext& c) { return c.engine.sound; }
// Every call tests this first, so with no device no request reaches Sound and the call answers 0
// or an empty text.
bool off(SysCallContext& c) { return !c.engine.sound.available(); }
// Copies the argument into an owned string, needed where it is concatenated, as in sys_voice.
std::string text(const SysCallContext& c, int k) { return std::string(c.arg_text(k)); }
// Optional arguments: the fallback applies when the script left argument k out, e.g. loop 1 for
// music and loop 0 for effects, voices and numbered channels.
int32_t int_or(const SysCallContext& c, int k, int32_t fallback) { return c.has_arg(k) ? c.arg_int(k) : fallback; }
// An unset skipping callback counts as not skipping, the same test Sound keeps privately in
// is_skipping.
bool skipping(SysCallContext& c) { return c.engine.sound.skipping && c.engine.sound.skipping(); }

// Clearing both wait fields ends the wait; without it a later waiting call on this frame would
// find kWaitStarted still set and skip its start step.
CallStatus done(SysCallContext& c) {
    c.frame().wait_deadline = c.frame().wait_aux = 0;
    return c.push_int(0);
}

// Blocks while `state` is 1; while skipping, `stop` runs and the call returns at once.
template <typename Stop> CallStatus wait_playing(SysCallContext& c, int state, Stop stop) {
    // No device: 0 at once, without touching the wait fields.
    if (off(c)) return c.push_int(0);
    // While skipping, the sound is stopped instead of waited for, so the script goes on at once
    // and the sound does not play on past the skipped text.
    if (skipping(c)) {
        stop();
        return done(c);
    }
    // Only state 1 blocks; -1 (end heard) and 0 (stopped) end the wait.
    if (state != 1) return done(c);
    // No other progress is kept: on the re-run the caller reads the channel state again and passes
    // it in anew.
    c.frame().wait_deadline = c.vm.clock.now() + kWaitRerun;
    return c.wait();
}

// --- Music -----------------------------------------------------------------------------------

CallStatus sys_music(SysCallContext& c) {
    // Plain music has no second file; loop defaults to 1 when the script omits it.
    if (!off(c)) snd(c).music(c.arg_text(0), "", int_or(c, 1, 1));
    return c.push_int(0);
}
CallStatus sys_music_intro(SysCallContext& c) {
    // The second argument is the file that follows the first; loop is fixed at 1.
    if (!off(c)) snd(c).music(c.arg_text(0), c.arg_text(1), 1);
    return c.push_int(0);
}
CallStatus sys_music_replace(SysCallContext& c) {
    // Same arguments as sys_music, but the file is queued behind the current music rather than
    // replacing it at once.
    if (!off(c)) snd(c).music_replace(c.arg_text(0), "", int_or(c, 1, 1));
    return c.push_int(0);
}
CallStatus sys_music_replace_intro(SysCallContext& c) {
    if (!off(c)) snd(c).music_replace(c.arg_text(0), c.arg_text(1), 1);
    return c.push_int(0);
}
CallStatus sys_music_stop(SysCallContext& c) {
    if (!off(c)) snd(c).music_stop();
    return c.push_int(0);
}
CallStatus sys_music_pause(SysCallContext& c) {
    if (!off(c)) snd(c).music_pause();
    return c.push_int(0);
}
CallStatus sys_music_resume(SysCallContext& c) {
    if (!off(c)) snd(c).music_resume();
    return c.push_int(0);
}
CallStatus sys_music_vol(SysCallContext& c) {
    if (!off(c)) snd(c).music_vol(c.arg_int(0));
    return c.push_int(0);
}
CallStatus sys_music_fade(SysCallContext& c) {
    if (!off(c)) snd(c).music_fade(c.arg_int(0), c.arg_int(1));
    return c.push_int(0);
}
CallStatus sys_music_fadeout(SysCallContext& c) {
    if (!off(c)) snd(c).music_fadeout(c.arg_int(0));
    return c.push_int(0);
}
// A timed wait rather than a state wait: it blocks for the fade's length, not until the stream
// stops.
CallStatus sys_music_fadeout_wait(SysCallContext& c) {
    if (off(c)) return c.push_int(0);
    Frame& f = c.frame();
    uint32_t now = c.vm.clock.now();
    // First run: the fade is started and the deadline set; later runs only compare the clock.
    if (!(f.wait_aux & kWaitStarted)) {
        // While skipping, the fade is given 0 ms and the call returns without waiting.
        int32_t ms = skipping(c) ? 0 : c.arg_int(0);
        snd(c).music_fadeout(ms);
        // A time of 0 or less needs no wait, so the call ends on its first run.
        if (ms <= 0) return done(c);
        f.wait_aux = kWaitStarted;
        // E.g. now 5000 and ms 1500 give a deadline of 6500.
        f.wait_deadline = now + static_cast<uint32_t>(ms);
        return c.wait();
    }
    // The signed difference keeps the test right across a wrap of the 32-bit clock: deadline 6500
    // and now 6490 give 10, still waiting. A skip that begins mid-wait ends it at once without
    // stopping the fade.
    if (!skipping(c) && static_cast<int32_t>(f.wait_deadline - now) > 0) return c.wait();
    return done(c);
}
CallStatus sys_music_freq(SysCallContext& c) {
    if (!off(c)) snd(c).music_freq(c.arg_int(0));
    return c.push_int(0);
}
CallStatus sys_music_clear_end(SysCallContext& c) {
    if (!off(c)) snd(c).music_clear_end();
    return c.push_int(0);
}
CallStatus sys_music_save(SysCallContext& c) {
    if (!off(c)) snd(c).music_save();
    return c.push_int(0);
}
CallStatus sys_music_restore(SysCallContext& c) {
    if (!off(c)) snd(c).music_restore();
    return c.push_int(0);
}
// 0 with no device, else Sound's 1, -1 or 0.
CallStatus sys_music_stat(SysCallContext& c) { return c.push_int(off(c) ? 0 : snd(c).music_stat()); }
CallStatus sys_music_wait(SysCallContext& c) {
    // The music state is read on every run, so the wait ends as soon as it leaves 1.
    return wait_playing(c, off(c) ? 0 : snd(c).music_stat(), [&] { snd(c).music_stop(); });
}

// --- Voice -----------------------------------------------------------------------------------

CallStatus sys_voice(SysCallContext& c) {
    // With no device nothing is passed to the message layer either.
    if (off(c)) return c.push_int(0);
    int32_t loop = int_or(c, 1, 0);
    // Loops outside 0..9 become 0 so the text carries one digit, e.g. loop 3 and name "abc" give
    // "v3abc".
    if (loop < 0 || loop > 9) loop = 0;
    Sound& s = snd(c);
    // With a message layer present, the voice goes through it so the speaker switches decide;
    // otherwise it plays as a female speaker's voice.
    if (s.voice_to_message) s.voice_to_message("v" + std::to_string(loop) + text(c, 0));
    else s.play_voice(c.arg_text(0), loop, VoiceKind::Female);
    return c.push_int(0);
}
CallStatus sys_voice_play(SysCallContext& c) {
    // Direct ignores the speaker's gender switches; loop defaults to 0.
    if (!off(c)) snd(c).play_voice(c.arg_text(0), int_or(c, 1, 0), VoiceKind::Direct);
    return c.push_int(0);
}
CallStatus sys_voice_stop(SysCallContext& c) {
    if (!off(c)) snd(c).voice_stop();
    return c.push_int(0);
}
CallStatus sys_voice_vol(SysCallContext& c) {
    if (!off(c)) snd(c).voice_vol(c.arg_int(0));
    return c.push_int(0);
}
CallStatus sys_voice_fade(SysCallContext& c) {
    if (!off(c)) snd(c).voice_fade(c.arg_int(0), c.arg_int(1));
    return c.push_int(0);
}
CallStatus sys_voice_fadeout(SysCallContext& c) {
    if (!off(c)) snd(c).voice_fadeout(c.arg_int(0));
    return c.push_int(0);
}
CallStatus sys_voice_pan(SysCallContext& c) {
    if (!off(c)) snd(c).voice_pan(c.arg_int(0));
    return c.push_int(0);
}
CallStatus sys_voice_stat(SysCallContext& c) { return c.push_int(off(c) ? 0 : snd(c).voice_stat()); }
CallStatus sys_voice_wait(SysCallContext& c) {
    return wait_playing(c, off(c) ? 0 : snd(c).voice_stat(), [&] { snd(c).voice_stop(); });
}

// --- Sound effects: one set per channel --------------------------------------------------------

template <int Ch> CallStatus sys_sound(SysCallContext& c) {
    // Effects default to loop 0, with no second file.
    if (!off(c)) snd(c).sound(Ch, c.arg_text(0), "", int_or(c, 1, 0));
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_intro(SysCallContext& c) {
    // As sys_music_intro for one effect channel: the second file follows, loop fixed at 1.
    if (!off(c)) snd(c).sound(Ch, c.arg_text(0), c.arg_text(1), 1);
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_stop(SysCallContext& c) {
    if (!off(c)) snd(c).sound_stop(Ch);
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_vol(SysCallContext& c) {
    if (!off(c)) snd(c).sound_vol(Ch, c.arg_int(0));
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_pan(SysCallContext& c) {
    if (!off(c)) snd(c).sound_pan(Ch, c.arg_int(0));
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_fade(SysCallContext& c) {
    if (!off(c)) snd(c).sound_fade(Ch, c.arg_int(0), c.arg_int(1));
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_fadeout(SysCallContext& c) {
    if (!off(c)) snd(c).sound_fadeout(Ch, c.arg_int(0));
    return c.push_int(0);
}
template <int Ch> CallStatus sys_sound_stat(SysCallContext& c) {
    return c.push_int(off(c) ? 0 : snd(c).sound_stat(Ch));
}
template <int Ch> CallStatus sys_sound_wait(SysCallContext& c) {
    // Ch is fixed at compile time, so no range check is needed for the four effect channels.
    return wait_playing(c, off(c) ? 0 : snd(c).sound_stat(Ch), [&] { snd(c).sound_stop(Ch); });
}
template <int Ch> CallStatus sys_sound_get_fn(SysCallContext& c) {
    // The name comes from Sound, which per the table text is empty once the effect's end was
    // heard.
    return c.push_string(off(c) ? std::string() : snd(c).sound_file_name(Ch));
}

// --- Numbered channels -----------------------------------------------------------------------

template <bool Voice> CallStatus sys_ch(SysCallContext& c) {
    // check_channel reports an out-of-range ch with the call's name and returns false, so the
    // channel is never touched with a bad index.
    if (!off(c) && snd(c).check_channel(Voice ? "voice_ch" : "sound_ch", c.arg_int(0)))
        snd(c).channel_play(Voice, c.arg_int(0), c.arg_text(1), int_or(c, 2, 0));
    return c.push_int(0);
}
template <bool Voice> CallStatus sys_ch_stop(SysCallContext& c) {
    if (!off(c) && snd(c).check_channel(Voice ? "voice_ch_stop" : "sound_ch_stop", c.arg_int(0)))
        snd(c).channel_stop(Voice, c.arg_int(0));
    return c.push_int(0);
}
template <bool Voice> CallStatus sys_ch_vol(SysCallContext& c) {
    if (!off(c) && snd(c).check_channel(Voice ? "voice_ch_vol" : "sound_ch_vol", c.arg_int(0)))
        snd(c).channel_vol(Voice, c.arg_int(0), c.arg_int(1));
    return c.push_int(0);
}
template <bool Voice> CallStatus sys_ch_pan(SysCallContext& c) {
    if (!off(c) && snd(c).check_channel(Voice ? "voice_ch_pan" : "sound_ch_pan", c.arg_int(0)))
        snd(c).channel_pan(Voice, c.arg_int(0), c.arg_int(1));
    return c.push_int(0);
}
template <bool Voice> CallStatus sys_ch_fade(SysCallContext& c) {
    if (!off(c) && snd(c).check_channel(Voice ? "voice_ch_fade" : "sound_ch_fade", c.arg_int(0)))
        snd(c).channel_fade(Voice, c.arg_int(0), c.arg_int(1), c.arg_int(2));
    return c.push_int(0);
}
template <bool Voice> CallStatus sys_ch_fadeout(SysCallContext& c) {
    if (!off(c) && snd(c).check_channel(Voice ? "voice_ch_fadeout" : "sound_ch_fadeout", c.arg_int(0)))
        snd(c).channel_fadeout(Voice, c.arg_int(0), c.arg_int(1));
    return c.push_int(0);
}
template <bool Voice> CallStatus sys_ch_stat(SysCallContext& c) {
    // An out-of-range channel reads as stopped (0).
    if (off(c) || !snd(c).check_channel(Voice ? "voice_ch_stat" : "sound_ch_stat", c.arg_int(0))) return c.push_int(0);
    return c.push_int(snd(c).channel_stat(Voice, c.arg_int(0)));
}
template <bool Voice> CallStatus sys_ch_wait(SysCallContext& c) {
    if (off(c)) return c.push_int(0);
    int ch = c.arg_int(0);
    // The range is reported once, on the call's first run.
    if (c.frame().wait_aux == 0 && !snd(c).check_channel(Voice ? "voice_ch_wait" : "sound_ch_wait", ch)) return done(c);
    // Re-runs skip check_channel so the range report is not repeated, so the range is tested here
    // directly: ch 20 or -1 ends the wait without touching a channel.
    if (ch < 0 || ch >= Sound::kNumberedChannels) return done(c);
    // Marks the first run as over so later re-runs skip the reporting check; done() clears the
    // mark when the wait ends.
    c.frame().wait_aux = kWaitStarted;
    // The lambda captures ch, which was checked against 0..19 above, so a stop while skipping
    // stays in range.
    return wait_playing(c, snd(c).channel_stat(Voice, ch), [&] { snd(c).channel_stop(Voice, ch); });
}
template <bool Voice> CallStatus sys_ch_get_fn(SysCallContext& c) {
    // Out of range or no device gives an empty text rather than 0, matching the string result
    // type.
    if (off(c) || !snd(c).check_channel(Voice ? "voice_ch_get_fn" : "sound_ch_get_fn", c.arg_int(0)))
        return c.push_string("");
    return c.push_string(snd(c).channel_file_name(Voice, c.arg_int(0)));
}

// --- Voice settings --------------------------------------------------------------------------

template <Setting S> CallStatus sys_get_setting(SysCallContext& c) {
    // No device check: settings are read from the store and the environment even when the run is
    // silent.
    return c.push_int(read_setting(c.engine.settings, c.engine.environment, S));
}

CallStatus sys_sound_exists(SysCallContext& c) {
    // Also answers without a device, since only the file lookup matters; an empty resolved name
    // means neither .wav nor .ogg exists.
    return c.push_int(snd(c).resolve(c.arg_text(0)).empty() ? 0 : 1);
}

// Rows for one effect channel: P is the call-name prefix and N the channel 0..3. Each row holds
// name, handler, argument signature, result type and description; P "_intro" joins adjacent
// literals into one name.
#define TAVRIN_SOUND_CHANNEL_CALLS(P, N)                                                                       \
    {P, sys_sound<N>, "s name, [i loop]", "-", "stops the channel's effect and plays the file (loop 0 once)"}, \
    {P "_intro", sys_sound_intro<N>, "s name, s second", "-", "plays the file once, then the second in a loop"}, \
    {P "_stop", sys_sound_stop<N>, "", "-", "stops the channel's effect"},                                     \
    {P "_vol", sys_sound_vol<N>, "i volume", "-", "sets the playing effect's volume, or the next one's (0..1000)"}, \
    {P "_pan", sys_sound_pan<N>, "i pan", "-", "sets the effect's pan (-10000 left .. 10000 right)"},           \
    {P "_fade", sys_sound_fade<N>, "i volume, i ms", "-", "fades the effect to the volume over the time"},       \
    {P "_fadeout", sys_sound_fadeout<N>, "i ms", "-", "fades the effect out over the time, then stops it"},     \
    {P "_stat", sys_sound_stat<N>, "", "i", "1 while the effect plays, -1 once its end was heard, 0 stopped"},   \
    {P "_wait", sys_sound_wait<N>, "", "i", "waits while the effect plays and its end has not been heard"},     \
    {P "_get_fn$", sys_sound_get_fn<N>, "", "s", "the playing effect's file name (empty once its end was heard)"}

// V picks voice (true) or sound (false) channels, and WHAT is spliced into the description text.
#define TAVRIN_NUMBERED_CALLS(P, V, WHAT)                                                                      \
    {P, sys_ch<V>, "i ch, s name, [i loop]", "-", "plays the file on " WHAT " channel ch (0..19)"},             \
    {P "_stop", sys_ch_stop<V>, "i ch", "-", "stops " WHAT " channel ch"},                                      \
    {P "_vol", sys_ch_vol<V>, "i ch, i volume", "-", "sets the channel's playing volume, or the next start's"},  \
    {P "_pan", sys_ch_pan<V>, "i ch, i pan", "-", "sets the channel's pan (pending for the next start)"},       \
    {P "_fade", sys_ch_fade<V>, "i ch, i volume, i ms", "-", "fades the channel to the volume over the time"}, \
    {P "_fadeout", sys_ch_fadeout<V>, "i ch, i ms", "-", "fades the channel out, then stops it"},              \
    {P "_stat", sys_ch_stat<V>, "i ch", "i", "the channel's playing state (1, -1, 0)"},                        \
    {P "_wait", sys_ch_wait<V>, "i ch", "i", "waits while the channel plays and its end has not been heard"}, \
    {P "_get_fn$", sys_ch_get_fn<V>, "i ch", "s", "the file name last given to the channel"}

// Voice, music and every expanded channel call share this one table; the order has no effect on
// lookup.
constexpr SysCall kSoundCalls[] = {
    {"music", sys_music, "s name, [i loop]", "-", "plays music (loop default 1); an empty name stops it"},
    {"music_intro", sys_music_intro, "s name, s second", "-", "plays the introduction once, then the second file in a loop"},
    {"music_replace", sys_music_replace, "s name, [i loop]", "-",
     "the file follows the current music at its end, without a gap"},
    {"music_replace_intro", sys_music_replace_intro, "s name, s second", "-",
     "as music_replace, with an introduction and a loop part"},
    {"music_stop", sys_music_stop, "", "-", "stops the music at once"},
    {"music_pause", sys_music_pause, "", "-", "pauses the music"},
    {"music_resume", sys_music_resume, "", "-", "resumes paused music"},
    {"music_vol", sys_music_vol, "i volume", "-", "sets the music's volume, or the next music's (0..1000)"},
    {"music_fade", sys_music_fade, "i volume, i ms", "-", "fades the music to the volume over the time"},
    {"music_fadeout", sys_music_fadeout, "i ms", "-", "fades the music out over the time, then stops it"},
    {"music_fadeout_wait", sys_music_fadeout_wait, "i ms", "i", "as music_fadeout, and waits for the time"},
    {"music_freq", sys_music_freq, "i hertz", "-", "sets the music's playback rate"},
    {"music_clear_end", sys_music_clear_end, "", "-", "forgets that the music's end was heard (music_stat reads 1)"},
    {"music_save", sys_music_save, "", "-", "remembers the current music's names and loop"},
    {"music_restore", sys_music_restore, "", "-", "plays the remembered music again when it differs"},
    {"music_stat", sys_music_stat, "", "i", "1 while the music plays, -1 once its end was heard, 0 stopped"},
    {"music_wait", sys_music_wait, "", "i", "waits while the music plays and its end has not been heard"},
    {"voice", sys_voice, "s name, [i loop]", "-", "plays a voice through the message layer (speaker switches apply)"},
    {"voice_play", sys_voice_play, "s name, [i loop]", "-", "plays a voice at once, whatever the speaker switches"},
    {"voice_stop", sys_voice_stop, "", "-", "stops the voice"},
    {"voice_vol", sys_voice_vol, "i volume", "-", "sets the voice's volume, or the next voice's (0..1000)"},
    {"voice_fade", sys_voice_fade, "i volume, i ms", "-", "fades the voice to the volume over the time"},
    {"voice_fadeout", sys_voice_fadeout, "i ms", "-", "fades the voice out, then stops it"},
    {"voice_pan", sys_voice_pan, "i pan", "-", "sets the voice's pan, or the next voice's"},
    {"voice_stat", sys_voice_stat, "", "i", "1 while the voice plays, -1 once its end was heard, 0 stopped"},
    {"voice_wait", sys_voice_wait, "", "i", "waits while the voice plays and its end has not been heard"},
    TAVRIN_SOUND_CHANNEL_CALLS("sound", 0),
    TAVRIN_SOUND_CHANNEL_CALLS("sound2", 1),
    TAVRIN_SOUND_CHANNEL_CALLS("sound3", 2),
    TAVRIN_SOUND_CHANNEL_CALLS("sound4", 3),
    TAVRIN_NUMBERED_CALLS("voice_ch", true, "voice"),
    TAVRIN_NUMBERED_CALLS("sound_ch", false, "sound"),
    {"sound_exists", sys_sound_exists, "s name", "i", "1 when the name exists as a .wav or .ogg sound"},
    {"get_voice_continue", sys_get_setting<Setting::VoiceContinue>, "", "i", "the player's VoiceContinue setting"},
    {"get_voice_panning", sys_get_setting<Setting::VoicePanning>, "", "i", "the player's VoicePanning setting"},
    {"get_voice_musicdown", sys_get_setting<Setting::VoiceMusicdown>, "", "i", "the player's VoiceMusicdown setting"},
    {"get_voice_musicdown_vol", sys_get_setting<Setting::VoiceMusicdownVol>, "", "i",
     "the player's VoiceMusicdownVol setting"},
};
// Fails the build when two calls share a name, e.g. if a macro prefix repeated an existing one.
static_assert(all_names_distinct(kSoundCalls));

} // namespace

// The span views a static array, so it remains valid for the whole run.
std::span<const SysCall> sound_syscalls() { return kSoundCalls; }

} // namespace tavrin
