/*
 * Drives the music, the voice, the effect channels and the numbered voice and sound channels over
 * the stream set. Each script command resolves a name to a .wav or .ogg resource, stops or starts
 * a stream, and keeps the channel's name, loop, volume and pending pan, so a channel can be
 * restarted, saved and restored. Volumes are clamped to 0..1000 and go through stream_volume with
 * their class before they reach a stream, and the code stores stream id 0 after stopping a stream.
 * pump() has to be called regularly: it passes settings changes on, pumps the streams and reports
 * the files the streams could not find.
 */
#include "sound/sound.h"

#include <algorithm>

#include "common/sjis.h"
#include "config/settings_values.h"
#include "engine.h"
#include "platform/audio_output.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// Reads a setting through the engine's settings and environment; any nonzero value counts as on.
bool setting_on(const Engine& e, Setting s) { return read_setting(e.settings, e.environment, s) != 0; }

} // namespace

// The stream set gets two callbacks: one opens a named resource as a ByteSource and gives nullptr
// when the mount list lacks it, and one gives the clock.
Sound::Sound(Engine& engine)
    : streams(
          [&engine](const std::string& name, bool hold_open) -> std::unique_ptr<ByteSource> {
              auto source = std::make_unique<ResourceByteSource>(engine.resources, name, hold_open);
              if (!source->found()) return nullptr;
              return source;
          },
          [&engine, this] {
              // Under the virtual clock the streams follow the engine clock; otherwise the
              // platform's clock, which the stream thread can read too.
              return output_ && output_->runs_on_engine_clock() && engine.script.clock.is_virtual()
                         ? engine.script.clock.now()
                         : engine.platform.clock_ms();
          }),
      engine_(engine) {}

Sound::~Sound() { close(); }

void Sound::open_output(std::unique_ptr<AudioOutput> output, bool threaded) {
    output_ = std::move(output);
    // When no output is given or the streams cannot open on it, the output is dropped.
    if (output_ && streams.open(*output_, threaded)) return;
    output_.reset();
    // The device failure box is shown at most once per Sound, however many opens fail.
    if (!device_reported_) {
        device_reported_ = true;
        engine_.diag.notice_box("%s", msg::kSoundDeviceFailed);
    }
}

void Sound::close() { streams.close(); }

void Sound::pump(uint32_t clock_ms) {
    if (!available()) return;
    // Settings changes reach the streams before they are pumped; passing false lets the play
    // switches be read again only after kSwitchReadPeriod ms.
    apply_volumes(clock_ms, false);
    streams.pump(clock_ms);
    // Each file name the streams could not open gets its own error box.
    for (const std::string& name : streams.take_missing_files()) engine_.diag.error_box(msg::kSoundFileNotFound, name.c_str());
}

void Sound::reset() {
    // Stops every stream and forgets all channel state, the saved music included.
    streams.stop_all();
    music_ = FixedChannel{};
    voice_ = FixedChannel{};
    effects_.fill(FixedChannel{});
    voice_channels_ = NumberedChannels{};
    sound_channels_ = NumberedChannels{};
    saved_music_ = SavedMusic{};
}

// --- Names and volumes ----------------------------------------------------------------------

std::string Sound::resolve(std::string_view name) {
    // Only the file name part counts: the extension is dropped, then .wav and after it .ogg are
    // tried, so "a.mp3" finds a.wav, else a.ogg. The result is returned in folded form, and a name
    // with nothing before its extension resolves to empty.
    std::string base(sjis::file_name_part(name));
    std::string_view ext = sjis::extension(base);
    base.resize(base.size() - ext.size());
    if (base.empty()) return {};
    for (const char* suffix : {".wav", ".ogg"}) {
        std::string candidate = base + suffix;
        if (engine_.resources.exists(candidate)) return sjis::folded(candidate);
    }
    return {};
}

int Sound::class_volume(Class c) const {
    const RuntimeSettings& r = engine_.runtime_settings;
    switch (c) {
    case Class::Music:
        // Music is silent when PlayMusic is off, while voice and effects ignore the play switches
        // here.
        return setting_on(engine_, Setting::PlayMusic) ? r.music_volume : 0;
    case Class::Voice:
        return r.voice_volume;
    case Class::Effect:
        return r.sound_volume;
    }
    return 0;
}

void Sound::report_missing_voice_style(const char* format, std::string_view name) {
    std::string text(name);
    // With ReprotNoVoice on, the miss becomes a script error; otherwise, with LogNoVoice on, it is
    // logged; with neither, nothing is reported.
    if (setting_on(engine_, Setting::ReprotNoVoice)) engine_.diag.script_error(format, text.c_str());
    else if (setting_on(engine_, Setting::LogNoVoice)) engine_.diag.script_log(format, text.c_str());
}

void Sound::apply_volumes(uint32_t clock_ms, bool force_switches) {
    const RuntimeSettings& r = engine_.runtime_settings;
    int play_music = applied_play_music_, play_sound = applied_play_sound_;
    // The switches are read when forced, on the first call (applied_play_music_ below zero) or
    // once kSwitchReadPeriod ms have passed; otherwise the values applied last are kept.
    if (force_switches || applied_play_music_ < 0 || clock_ms - switches_read_at_ >= kSwitchReadPeriod) {
        switches_read_at_ = clock_ms;
        play_music = setting_on(engine_, Setting::PlayMusic) ? 1 : 0;
        play_sound = setting_on(engine_, Setting::PlaySound) ? 1 : 0;
    }
    // The first call only records the current values and changes no stream.
    bool first = applied_music_ < 0;
    if (!first && (r.music_volume != applied_music_ || play_music != applied_play_music_))
        streams.set_volume(music_.stream, stream_volume(Class::Music, music_.volume));
    // Turning PlayMusic back on restarts the remembered music when its stream has ended.
    if (!first && play_music && !applied_play_music_ && streams.state(music_.stream) == 0 && !music_.name.empty())
        start_music_stream();
    if (!first && r.voice_volume != applied_voice_)
        streams.set_volume(voice_.stream, stream_volume(Class::Voice, voice_.volume));
    if (!first && (r.sound_volume != applied_sound_ || play_sound != applied_play_sound_)) {
        // Switching effects off, or setting their volume to zero, stops them outright instead of
        // muting them.
        if (!play_sound || r.sound_volume == 0) stop_effects();
        else
            for (FixedChannel& e : effects_) streams.set_volume(e.stream, stream_volume(Class::Effect, e.volume));
    }
    applied_music_ = r.music_volume;
    applied_voice_ = r.voice_volume;
    applied_sound_ = r.sound_volume;
    applied_play_music_ = play_music;
    applied_play_sound_ = play_sound;
}

void Sound::stop_effects() {
    for (FixedChannel& e : effects_) {
        streams.stop(e.stream);
        e.stream = 0;
    }
}

// --- Music ---------------------------------------------------------------------------------

void Sound::start_music_stream() {
    // The new stream takes next_volume, which then goes back to 1000. Under a forced skip no
    // stream starts, but the names stay stored for a later start.
    streams.stop(music_.stream);
    music_.stream = 0;
    if (!is_forced_skip())
        music_.stream = streams.create({music_.name, music_.second, stream_volume(Class::Music, music_.next_volume),
                                        music_.loop, false, 0, false});
    music_.volume = music_.next_volume;
    music_.next_volume = 1000;
}

void Sound::music(std::string_view name, std::string_view second, int32_t loop) {
    // An empty name stops the music, while a missing first or second file leaves the current music
    // playing.
    if (name.empty()) {
        music_stop();
        return;
    }
    std::string first = resolve(name);
    if (first.empty()) {
        report_missing_voice_style(msg::kMusicMissing, name);
        return;
    }
    std::string next;
    if (!second.empty()) {
        next = resolve(second);
        if (next.empty()) {
            report_missing_voice_style(msg::kMusicMissing, second);
            return;
        }
    }
    // Asking for the pair of files that is already playing leaves the stream running.
    if (streams.state(music_.stream) != 0 && music_.name == first && music_.second == next) return;
    music_.name = first;
    music_.second = next;
    music_.loop = loop;
    start_music_stream();
}

void Sound::music_replace(std::string_view name, std::string_view second, int32_t loop) {
    std::string first = resolve(name);
    if (first.empty()) {
        report_missing_voice_style(msg::kMusicMissing, name);
        return;
    }
    std::string next;
    if (!second.empty()) {
        next = resolve(second);
        if (next.empty()) {
            report_missing_voice_style(msg::kMusicMissing, second);
            return;
        }
    }
    // A running stream gets the new files in place; with nothing playing, only the names are
    // stored, for a later start.
    if (streams.state(music_.stream) != 0) streams.replace(music_.stream, first, next, loop);
    music_.name = first;
    music_.second = next;
    music_.loop = loop;
}

void Sound::music_stop() {
    streams.stop(music_.stream);
    music_.stream = 0;
    music_.name.clear();
    music_.second.clear();
    // The names are cleared so that the PlayMusic switch cannot restart this music.
    music_.next_volume = 1000;
}

void Sound::music_pause() { streams.pause(music_.stream); }
void Sound::music_resume() { streams.resume(music_.stream); }

// A fixed channel's volume: the playing stream's, or the next start's when nothing plays.
void Sound::fixed_vol(FixedChannel& channel, Class cls, int volume) {
    volume = std::clamp(volume, 0, 1000);
    // For example, music_vol(1200) on a playing stream sets the volume to 1000 at once; with
    // nothing playing, the value waits in next_volume for the next start.
    if (streams.state(channel.stream) != 0) {
        channel.volume = volume;
        streams.set_volume(channel.stream, stream_volume(cls, volume));
    } else {
        channel.next_volume = volume;
    }
}

void Sound::fixed_fade(FixedChannel& channel, Class cls, int volume, int32_t ms) {
    volume = std::clamp(volume, 0, 1000);
    // The target becomes the channel volume even when no stream plays.
    channel.volume = volume;
    streams.fade(channel.stream, stream_volume(cls, volume), ms);
}

void Sound::music_vol(int volume) { fixed_vol(music_, Class::Music, volume); }
void Sound::music_fade(int volume, int32_t ms) { fixed_fade(music_, Class::Music, volume, ms); }

void Sound::music_fadeout(int32_t ms) {
    // While skipping, the fade takes 0 ms. Clearing the names keeps apply_volumes and
    // music_restore from bringing this music back.
    streams.fadeout(music_.stream, is_skipping() ? 0 : ms);
    music_.name.clear();
    music_.second.clear();
    music_.volume = 0;
    music_.next_volume = 1000;
}

void Sound::music_freq(int hertz) { streams.set_frequency(music_.stream, hertz); }
void Sound::music_clear_end() { streams.clear_end(music_.stream); }

// Only the names and the loop are saved, not the volume or the play position.
void Sound::music_save() { saved_music_ = {music_.name, music_.second, music_.loop}; }

void Sound::music_restore() {
    // Restoring the music that is already named does nothing, so its stream keeps playing.
    if (saved_music_.name == music_.name && saved_music_.second == music_.second) return;
    if (saved_music_.name.empty()) {
        music_stop();
        return;
    }
    music_.name = saved_music_.name;
    music_.second = saved_music_.second;
    music_.loop = saved_music_.loop;
    start_music_stream();
}

int Sound::music_stat() { return streams.state(music_.stream); }

// --- Voice ---------------------------------------------------------------------------------

void Sound::play_voice(std::string_view name, int32_t loop, VoiceKind kind) {
    // Names starting with "##" are ignored and leave the current voice playing.
    if (name.substr(0, 2) == "##") return;
    streams.stop(voice_.stream);
    voice_.stream = 0;
    std::string resolved = resolve(name);
    if (resolved.empty()) {
        report_missing_voice_style(msg::kVoiceMissing, name);
        return;
    }
    const RuntimeSettings& r = engine_.runtime_settings;
    // Direct voices always play; male and female voices need a nonzero voice volume and their
    // TalkMale or TalkFemale switch.
    bool play = kind == VoiceKind::Direct ||
                (kind == VoiceKind::Male && r.voice_volume != 0 && setting_on(engine_, Setting::TalkMale)) ||
                (kind == VoiceKind::Female && r.voice_volume != 0 && setting_on(engine_, Setting::TalkFemale));
    // A voice with loop 0 is dropped while skipping, but its pending volume and pan are used up
    // all the same.
    if (play && !(is_skipping() && loop == 0)) {
        // FastVoicePlay takes effect only outside distribution mode.
        bool fast = !engine_.diag.distribution_mode() && setting_on(engine_, Setting::FastVoicePlay);
        voice_.stream = streams.create({resolved, "", stream_volume(Class::Voice, voice_.next_volume), loop,
                                        voice_.pan_set, voice_.pan, fast});
        voice_.name = resolved;
        voice_.loop = loop;
    }
    voice_.volume = voice_.next_volume;
    voice_.next_volume = 1000;
    voice_.pan_set = false;
    voice_.pan = 0;
}

void Sound::voice_stop() {
    streams.stop(voice_.stream);
    voice_.stream = 0;
    voice_.next_volume = 1000;
}

void Sound::voice_vol(int volume) { fixed_vol(voice_, Class::Voice, volume); }
void Sound::voice_fade(int volume, int32_t ms) { fixed_fade(voice_, Class::Voice, volume, ms); }

void Sound::voice_fadeout(int32_t ms) {
    streams.fadeout(voice_.stream, is_skipping() ? 0 : ms);
    voice_.volume = 0;
    voice_.next_volume = 1000;
}

void Sound::voice_pan(int pan) {
    // A pan given while no voice plays waits for the next play_voice and is used once.
    if (streams.state(voice_.stream) != 0) {
        streams.set_pan(voice_.stream, pan);
    } else {
        voice_.pan_set = true;
        voice_.pan = pan;
    }
}

int Sound::voice_stat() { return streams.state(voice_.stream); }

// --- Sound effects ---------------------------------------------------------------------------

void Sound::sound(int ch, std::string_view name, std::string_view second, int32_t loop) {
    // ch indexes effects_ and kMissing directly, so callers keep it within 0..kEffectChannels-1.
    static constexpr const char* kMissing[kEffectChannels] = {msg::kSoundMissing, msg::kSound2Missing,
                                                               msg::kSound3Missing, msg::kSound4Missing};
    FixedChannel& e = effects_[ch];
    // The old stream stops before the names are checked, so a missing file leaves the channel
    // silent.
    streams.stop(e.stream);
    e.stream = 0;
    std::string first = resolve(name), next;
    if (first.empty()) {
        engine_.diag.script_error(kMissing[ch], std::string(name).c_str());
        return;
    }
    if (!second.empty()) {
        next = resolve(second);
        if (next.empty()) {
            engine_.diag.script_error(kMissing[ch], std::string(second).c_str());
            return;
        }
    }
    e.name = first;
    e.second = next;
    e.loop = loop;
    const RuntimeSettings& r = engine_.runtime_settings;
    // An effect starts only with a nonzero sound volume, PlaySound on and no forced skip; its
    // names are stored either way.
    if (r.sound_volume != 0 && setting_on(engine_, Setting::PlaySound) && !is_forced_skip())
        e.stream = streams.create({first, next, stream_volume(Class::Effect, e.next_volume), loop, e.pan_set, e.pan, false});
    e.volume = e.next_volume;
    e.next_volume = 1000;
    e.pan_set = false;
    e.pan = 0;
}

void Sound::sound_stop(int ch) {
    streams.stop(effects_[ch].stream);
    effects_[ch].stream = 0;
    effects_[ch].next_volume = 1000;
}

void Sound::sound_vol(int ch, int volume) {
    FixedChannel& e = effects_[ch];
    volume = std::clamp(volume, 0, 1000);
    if (streams.state(e.stream) != 0) {
        e.volume = volume;
        streams.set_volume(e.stream, stream_volume(Class::Effect, volume));
    } else {
        e.next_volume = volume;
    }
}

void Sound::sound_pan(int ch, int pan) {
    FixedChannel& e = effects_[ch];
    // Unlike voice_pan, the pan goes both to the current stream and into the pending pan for the
    // next start.
    e.pan_set = true;
    e.pan = pan;
    streams.set_pan(e.stream, pan);
}

void Sound::sound_fade(int ch, int volume, int32_t ms) {
    FixedChannel& e = effects_[ch];
    volume = std::clamp(volume, 0, 1000);
    e.volume = volume;
    streams.fade(e.stream, stream_volume(Class::Effect, volume), ms);
}

void Sound::sound_fadeout(int ch, int32_t ms) {
    FixedChannel& e = effects_[ch];
    streams.fadeout(e.stream, is_skipping() ? 0 : ms);
    e.volume = 0;
    e.next_volume = 1000;
}

int Sound::sound_stat(int ch) { return streams.state(effects_[ch].stream); }

std::string Sound::sound_file_name(int ch) {
    // The name is given only while the stream's state is 1, and is empty otherwise.
    return streams.state(effects_[ch].stream) == 1 ? effects_[ch].name : std::string();
}

// --- Numbered channels -------------------------------------------------------------------------

bool Sound::check_channel(const char* who, int ch) {
    // Valid channels are 0..kNumberedChannels-1; anything else is reported and refused.
    if (ch >= 0 && ch < kNumberedChannels) return true;
    engine_.diag.script_error(msg::kChannelRange, who, kNumberedChannels);
    return false;
}

void Sound::channel_play(bool voice, int ch, std::string_view name, int32_t loop) {
    // All channels of one kind share a single next_volume. The name is stored before it is
    // resolved, so channel_file_name gives the requested name even for a missing file.
    NumberedChannels& a = voice ? voice_channels_ : sound_channels_;
    streams.stop(a.stream[ch]);
    a.stream[ch] = 0;
    a.name[ch] = std::string(name);
    std::string resolved = resolve(name);
    if (resolved.empty()) {
        engine_.diag.script_error(voice ? msg::kVoiceChMissing : msg::kSoundChMissing, std::string(name).c_str());
        return;
    }
    const RuntimeSettings& r = engine_.runtime_settings;
    bool play;
    bool pan_set;
    int pan;
    if (voice) {
        // Numbered voice channels follow the TalkFemale switch and keep a pending pan per channel;
        // sound channels share one pending pan, used up by the next channel_play.
        play = r.voice_volume != 0 && setting_on(engine_, Setting::TalkFemale) && !(is_skipping() && loop == 0);
        pan_set = a.pan_set[ch];
        pan = a.pan[ch];
        a.pan_set[ch] = false;
    } else {
        play = r.sound_volume != 0 && setting_on(engine_, Setting::PlaySound) && !is_forced_skip();
        pan_set = a.shared_pan_set;
        pan = a.shared_pan;
        a.shared_pan_set = false;
        a.shared_pan = 0;
    }
    if (play)
        a.stream[ch] = streams.create({resolved, "", stream_volume(voice ? Class::Voice : Class::Effect, a.next_volume),
                                       loop, pan_set, pan, false});
    a.next_volume = 1000;
}

void Sound::channel_stop(bool voice, int ch) {
    NumberedChannels& a = voice ? voice_channels_ : sound_channels_;
    streams.stop(a.stream[ch]);
    a.stream[ch] = 0;
    a.next_volume = 1000;
}

void Sound::channel_vol(bool voice, int ch, int volume) {
    NumberedChannels& a = voice ? voice_channels_ : sound_channels_;
    volume = std::clamp(volume, 0, 1000);
    // Unlike the fixed channels, a playing stream's new volume is not stored anywhere in the
    // channel state.
    if (streams.state(a.stream[ch]) != 0)
        streams.set_volume(a.stream[ch], stream_volume(voice ? Class::Voice : Class::Effect, volume));
    else
        a.next_volume = volume;
}

void Sound::channel_pan(bool voice, int ch, int pan) {
    NumberedChannels& a = voice ? voice_channels_ : sound_channels_;
    if (voice) {
        if (streams.state(a.stream[ch]) != 0) {
            streams.set_pan(a.stream[ch], pan);
        } else {
            a.pan_set[ch] = true;
            a.pan[ch] = pan;
        }
        return;
    }
    // For sound channels, the pan goes to the current stream and also becomes the shared pan for
    // the next channel_play on any channel.
    streams.set_pan(a.stream[ch], pan);
    a.shared_pan_set = true;
    a.shared_pan = pan;
}

void Sound::channel_fade(bool voice, int ch, int volume, int32_t ms) {
    NumberedChannels& a = voice ? voice_channels_ : sound_channels_;
    // The fade target is clamped but not stored, so save_state and channel_vol never see it.
    streams.fade(a.stream[ch], stream_volume(voice ? Class::Voice : Class::Effect, std::clamp(volume, 0, 1000)), ms);
}

void Sound::channel_fadeout(bool voice, int ch, int32_t ms) {
    NumberedChannels& a = voice ? voice_channels_ : sound_channels_;
    streams.fadeout(a.stream[ch], is_skipping() ? 0 : ms);
    a.next_volume = 1000;
}

int Sound::channel_stat(bool voice, int ch) {
    return streams.state((voice ? voice_channels_ : sound_channels_).stream[ch]);
}

// Gives the last requested name, whether or not it was found or is still playing.
std::string Sound::channel_file_name(bool voice, int ch) { return (voice ? voice_channels_ : sound_channels_).name[ch]; }

// --- Saved games ---------------------------------------------------------------------------

SoundSaveState Sound::save_state() {
    SoundSaveState s;
    s.music_name = music_.name;
    s.music_second = music_.second;
    s.music_loop = music_.loop;
    s.music_volume = music_.volume;
    for (int ch = 0; ch < kEffectChannels; ++ch) {
        const FixedChannel& e = effects_[ch];
        // Only effects that loop without end are saved, meaning loop is nonzero without the
        // kCountedLoop bit, and only while their stream still plays.
        bool looping = e.loop != 0 && (e.loop & kCountedLoop) == 0;
        if (looping && streams.state(e.stream) != 0) s.effects[ch] = {true, e.name, e.second, e.volume};
    }
    s.voice_volume = voice_.volume;
    return s;
}

void Sound::load_state(const SoundSaveState& s) {
    if (s.music_name.empty()) {
        music_stop();
    } else {
        // The saved volume goes into next_volume so that music() starts the stream at it; when
        // that music is already playing, music() keeps the stream and the volume stays pending.
        music_.next_volume = std::clamp(s.music_volume, 0, 1000);
        music(s.music_name, s.music_second, s.music_loop);
    }
    for (int ch = 0; ch < kEffectChannels; ++ch) {
        const SoundSaveState::Effect& e = s.effects[ch];
        if (!e.saved) continue;
        effects_[ch].next_volume = std::clamp(e.volume, 0, 1000);
        // The save holds no loop value for effects, so they restart with loop 1.
        sound(ch, e.name, e.second, 1);
    }
    // Only the voice volume is restored; no voice is restarted.
    voice_.volume = std::clamp(s.voice_volume, 0, 1000);
}

} // namespace tavrin
