// The sound channels that scripts play through: one music channel, one voice channel, four
// sound-effect channels ("sound" .. "sound4"), 20 numbered voice channels and 20 numbered sound
// channels. Each channel keeps its file names, loop value, volumes and pan, and at most one stream
// of the stream engine. The player's volumes (run-time settings) and switches (settings store)
// are applied here.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sound/stream_engine.h"

namespace tavrin {

struct Engine;
class AudioOutput;

// How a voice came to be played: directly by a script, or by the message text with the speaker's
// gender (or marked silent).
enum class VoiceKind { Direct, Male, Female, Silent };

// What a saved game keeps of the sound (the persistence layer writes and reads it).
struct SoundSaveState {
    std::string music_name, music_second;
    int32_t music_loop = 0;
    int music_volume = 1000;
    struct Effect {
        bool saved = false; // a looping effect that was playing
        std::string name, second;
        int volume = 1000;
    };
    std::array<Effect, 4> effects;
    int voice_volume = 1000;
};

class Sound {
public:
    static constexpr int kEffectChannels = 4;
    static constexpr int kNumberedChannels = 20;

    explicit Sound(Engine& engine);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // --- Life of the output -------------------------------------------------------------------
    // Opens the device (headless: the null device; threaded: the stream thread services the
    // streams). A device that cannot be opened is reported once and the run goes on silent.
    void open_output(std::unique_ptr<AudioOutput> output, bool threaded);
    bool available() const { return streams.available(); }
    // Every exit: stops the stream thread and the device; an output file is completed.
    void close();
    // Each scheduler pass: the player's volumes and switches, file reports, and (virtual clock)
    // the stream passes and the device's consumption up to `clock_ms`.
    void pump(uint32_t clock_ms);
    // Game reset: every stream ends; names, pans and the saved music are cleared.
    void reset();

    // --- Music -------------------------------------------------------------------------------
    void music(std::string_view name, std::string_view second, int32_t loop);
    void music_replace(std::string_view name, std::string_view second, int32_t loop);
    void music_stop();
    void music_pause();
    void music_resume();
    void music_vol(int volume);
    void music_fade(int volume, int32_t ms);
    void music_fadeout(int32_t ms);
    void music_freq(int hertz);
    void music_clear_end();
    void music_save();
    void music_restore();
    int music_stat();

    // --- Voice -------------------------------------------------------------------------------
    // The call the message layer uses for its voice records: plays `name` on the voice channel
    // with the speaker's gender switch (or Direct, regardless of the switches).
    void play_voice(std::string_view name, int32_t loop, VoiceKind kind);
    // The message layer takes "v%01d%s" voice texts here when it is present; without it,
    // `voice` plays as a female speaker's voice.
    std::function<void(const std::string&)> voice_to_message;
    void voice_stop();
    void voice_vol(int volume);
    void voice_fade(int volume, int32_t ms);
    void voice_fadeout(int32_t ms);
    void voice_pan(int pan);
    int voice_stat();

    // --- Sound effects (channel 0..3 = "sound" .. "sound4") --------------------------------
    void sound(int ch, std::string_view name, std::string_view second, int32_t loop);
    void sound_stop(int ch);
    void sound_vol(int ch, int volume);
    void sound_pan(int ch, int pan);
    void sound_fade(int ch, int volume, int32_t ms);
    void sound_fadeout(int ch, int32_t ms);
    int sound_stat(int ch);
    std::string sound_file_name(int ch);

    // --- Numbered channels (voice: false = sound channels) -------------------------------
    // `who` names the calling system call for the range report; false when ch is out of range.
    bool check_channel(const char* who, int ch);
    void channel_play(bool voice, int ch, std::string_view name, int32_t loop);
    void channel_stop(bool voice, int ch);
    void channel_vol(bool voice, int ch, int volume);
    void channel_pan(bool voice, int ch, int pan);
    void channel_fade(bool voice, int ch, int volume, int32_t ms);
    void channel_fadeout(bool voice, int ch, int32_t ms);
    int channel_stat(bool voice, int ch);
    std::string channel_file_name(bool voice, int ch);

    // --- Player settings -----------------------------------------------------------------
    // Re-applies the class volumes to the playing streams (after a volume setting changed).
    // `clock_ms`: the switches (PlayMusic, PlaySound) are read from the store again when
    // kSwitchReadPeriod has passed since the last read (or at once with force_switches).
    void apply_volumes(uint32_t clock_ms = 0, bool force_switches = true);

    // --- Saved games ---------------------------------------------------------------------
    SoundSaveState save_state();
    void load_state(const SoundSaveState& state);

    // A resolved file name (base name + ".wav" or ".ogg", whichever exists first, lower-case);
    // empty when neither exists.
    std::string resolve(std::string_view name);

    // Skip modes, from the input layer: skipping (no waits, short voices not started) and the
    // forced skip in which no new sound starts.
    std::function<bool()> skipping;
    std::function<bool()> forced_skip;

    StreamEngine streams;

private:
    struct FixedChannel {
        int32_t stream = 0;
        std::string name, second;
        int32_t loop = 0;
        int next_volume = 1000;
        int volume = 1000;
        bool pan_set = false;
        int pan = 0;
    };
    struct NumberedChannels {
        std::array<int32_t, kNumberedChannels> stream{};
        std::array<std::string, kNumberedChannels> name;
        std::array<bool, kNumberedChannels> pan_set{};
        std::array<int, kNumberedChannels> pan{};
        int next_volume = 1000;
        bool shared_pan_set = false; // sound channels: one pending pan for the next start
        int shared_pan = 0;
    };
    enum class Class { Music, Voice, Effect };

    int class_volume(Class c) const;
    int stream_volume(Class c, int channel_volume) const { return class_volume(c) * channel_volume / 1000; }
    void fixed_vol(FixedChannel& channel, Class cls, int volume);
    void fixed_fade(FixedChannel& channel, Class cls, int volume, int32_t ms);
    void report_missing_voice_style(const char* format, std::string_view name);
    void start_music_stream();
    void stop_effects();
    bool is_skipping() const { return skipping && skipping(); }
    bool is_forced_skip() const { return forced_skip && forced_skip(); }

    Engine& engine_;
    std::unique_ptr<AudioOutput> output_;
    FixedChannel music_;
    FixedChannel voice_;
    std::array<FixedChannel, kEffectChannels> effects_;
    NumberedChannels voice_channels_, sound_channels_;
    struct SavedMusic {
        std::string name, second;
        int32_t loop = 0;
    } saved_music_;
    bool device_reported_ = false;
    // What the volumes and switches were when last applied.
    int applied_music_ = -1, applied_voice_ = -1, applied_sound_ = -1;
    int applied_play_music_ = -1, applied_play_sound_ = -1;
    // The switches live in the settings file: they are read again at most this often.
    static constexpr uint32_t kSwitchReadPeriod = 200;
    uint32_t switches_read_at_ = 0;
};

} // namespace tavrin
