// The channels of the sound system over a real engine (files through the mount list, the
// player's settings), with a capturing output on the virtual clock.
#include <gtest/gtest.h>

#include "common/sjis.h"
#include "config/settings_values.h"
#include "engine.h"
#include "sound/sound.h"
#include "sound_test_util.h"
#include "support/test_platform.h"

namespace tavrin::test {
namespace {

// Fixture with a real Engine whose sound output is a CaptureOutput on the virtual script clock, so
// the tests can read back exactly what was mixed.
class SoundChannels : public testing::Test {
protected:
    SoundChannels() : platform(true) {
        // Three seconds of the constant 1000, and of 2000 below, so the value heard shows which
        // file is playing and how loud.
        dir.write("data/a.wav", constant_wav(1000, 44100 * 3));
        dir.write("data/b.wav", constant_wav(2000, 44100 * 3));
        // Exists under the .ogg name but holds no Ogg data, so it can be found but not decoded.
        dir.write("data/c.ogg", "not an ogg file, but it exists");
        // 4410 frames is 100 ms at 44100 Hz, short enough to reach its end within a test.
        dir.write("data/short.wav", constant_wav(3000, 4410));
        engine = std::make_unique<Engine>(platform, dir.slash());
        engine->resource_mode = ResourceMode::Development;
        engine->diag.set_log_folder(dir.slash());
        engine->settings = Settings(dir.slash() + "settings", "TEST");
        engine->resources.mount("data");
        engine->script.clock.set_virtual(true);
        auto out = std::make_unique<CaptureOutput>();
        output = out.get();
        // The engine owns the output; `output` keeps a plain pointer for reading the samples back.
        engine->sound.open_output(std::move(out), false);
        // Makes the engine's skip state follow the fixture's `skip` field.
        engine->sound.skipping = [this] { return skip; };
    }
    Sound& sound() { return engine->sound; }
    // Advances the virtual clock in 10 ms steps and pumps the sound each step, so `run(300)` means
    // 30 pumps.
    void run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            engine->script.clock.sleep(10);
            engine->sound.pump(engine->script.clock.fix());
        }
    }
    // The left sample most recently heard.
    int16_t heard() const { return output->samples.size() < 2 ? 0 : output->samples[output->samples.size() - 2]; }

    TempDir dir;
    TestPlatform platform;
    std::unique_ptr<Engine> engine;
    CaptureOutput* output = nullptr;
    bool skip = false;
};

TEST_F(SoundChannels, NamesResolveToWavThenOgg) {
    EXPECT_EQ(sound().resolve("A"), "a.wav");
    // Folder and extension are dropped and case is ignored; "C" resolves to the .ogg file because
    // no c.wav exists.
    EXPECT_EQ(sound().resolve("bgm\\C.mp3"), "c.ogg") << "only the base name counts";
    EXPECT_EQ(sound().resolve("folder/short"), "short.wav");
    EXPECT_EQ(sound().resolve("none"), "");
}

TEST_F(SoundChannels, MusicWithTheSameNamesIsNotRestarted) {
    sound().music("a", "", 1);
    run(500);
    size_t before = output->samples.size();
    // Differs from "a" only in case and extension, so it resolves to the same file.
    sound().music("A.wav", "", 1);
    run(20);
    EXPECT_EQ(heard(), 1000);
    // Not restarted: the output never dropped to the silence of a fresh start.
    for (size_t i = before; i < output->samples.size(); ++i) ASSERT_EQ(output->samples[i], 1000) << i;
    sound().music("b", "", 1);
    run(300);
    EXPECT_EQ(heard(), 2000);
}

TEST_F(SoundChannels, NextStartVolumeAppliesToOneStartOnly) {
    // Volume 500 halves the output here: 1000 is heard as 500.
    sound().sound_vol(0, 500);
    sound().sound(0, "a", "", 0);
    run(300);
    EXPECT_EQ(heard(), 500);
    sound().sound(0, "a", "", 0);
    run(300);
    // The second start uses full volume again, so the earlier 500 was used up by one start.
    EXPECT_EQ(heard(), 1000);
}

TEST_F(SoundChannels, MusicFadeoutWhileSkippingEndsAtOnce) {
    sound().music("a", "", 1);
    run(300);
    skip = true;
    // A 2000 ms fade would outlast the 200 ms run; while skipping it must end at once.
    sound().music_fadeout(2000);
    run(200);
    EXPECT_EQ(sound().music_stat(), 0);
    EXPECT_EQ(heard(), 0);
}

TEST_F(SoundChannels, LoopingEffectReadsOneThenMinusOneAndKeepsPlaying) {
    // "short" lasts 100 ms and is started to loop, so it passes its end many times within the 1500
    // ms run.
    sound().sound(1, "short", "", 1);
    run(50);
    EXPECT_EQ(sound().sound_stat(1), 1);
    EXPECT_EQ(sound().sound_file_name(1), "short.wav");
    run(1500);
    EXPECT_EQ(sound().sound_stat(1), -1);
    // The status is -1 and the name is empty, yet 3000 is still heard: the loop keeps playing.
    EXPECT_EQ(sound().sound_file_name(1), "") << "empty once the end was heard";
    EXPECT_EQ(heard(), 3000);
}

TEST_F(SoundChannels, ChannelNumbersOutsideTheRangeAreReported) {
    // Channels 0 to 19 are accepted; 20 and -1 are each reported by a box that names the command
    // and the channel.
    EXPECT_FALSE(sound().check_channel("voice_ch", 20));
    EXPECT_FALSE(sound().check_channel("sound_ch_vol", -1));
    EXPECT_TRUE(sound().check_channel("sound_ch", 19));
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_NE(platform.boxes[0].find("voice_ch : ch"), std::string::npos);
    EXPECT_NE(platform.boxes[0].find("20"), std::string::npos);
    EXPECT_NE(platform.boxes[1].find("sound_ch_vol : ch"), std::string::npos);
}

TEST_F(SoundChannels, PlayerVolumeAndSwitchesApplyToPlayingStreams) {
    sound().music("a", "", 1);
    sound().sound(2, "b", "", 1);
    run(300);
    // Music 1000 plus the effect 2000 mix to 3000.
    EXPECT_EQ(heard(), 3000);
    engine->runtime_settings.music_volume = 500;
    run(200);
    // Music volume 500 halves the music only: 500 + 2000.
    EXPECT_EQ(heard(), 500 + 2000);
    write_setting(engine->settings, Setting::PlaySound, 0);
    run(200);
    EXPECT_EQ(sound().sound_stat(2), 0) << "turning PlaySound off ends the effects";
    write_setting(engine->settings, Setting::PlayMusic, 0);
    run(200);
    EXPECT_EQ(heard(), 0) << "music counts as volume 0 while PlayMusic is off";
    sound().music_stop();
    sound().music("b", "", 1);
    sound().music_stop();
    // With the music stopped, the replace only records "a" as the music to play.
    sound().music_replace("a", "", 1); // no music: only the names are recorded
    write_setting(engine->settings, Setting::PlayMusic, 1);
    run(300);
    EXPECT_EQ(sound().music_stat(), 1) << "turning PlayMusic on restarts the recorded music";
    // Restarting the recorded "a" still uses the music volume 500.
    EXPECT_EQ(heard(), 500);
}

TEST_F(SoundChannels, MusicSaveAndRestore) {
    sound().music("a", "", 1);
    sound().music_save();
    sound().music("b", "", 1);
    run(300);
    EXPECT_EQ(heard(), 2000);
    // Restore brings back "a", the music saved before "b" started.
    sound().music_restore();
    run(300);
    EXPECT_EQ(heard(), 1000);
}

TEST_F(SoundChannels, VoicesFollowTheSpeakerSwitches) {
    write_setting(engine->settings, Setting::TalkMale, 0);
    sound().play_voice("short", 0, VoiceKind::Male);
    run(50);
    // With TalkMale off, a male voice is not started at all.
    EXPECT_EQ(sound().voice_stat(), 0);
    sound().play_voice("short", 0, VoiceKind::Female);
    run(50);
    EXPECT_EQ(sound().voice_stat(), 1);
    sound().play_voice("##short", 0, VoiceKind::Direct);
    run(50);
    // The status 1 here comes from the female voice started before.
    EXPECT_EQ(sound().voice_stat(), 1) << "a name beginning with ## does nothing at all";
    skip = true;
    sound().play_voice("short", 0, VoiceKind::Direct);
    run(50);
    EXPECT_EQ(sound().voice_stat(), 0) << "while skipping a voice that does not loop is not started";
}

TEST_F(SoundChannels, SaveStateAndLoadStateRestartMusicAndLoopingEffects) {
    sound().music_vol(700);
    sound().music("a", "b", 1);
    sound().sound(0, "b", "", 1);
    sound().sound(1, "short", "", 0);
    run(100);
    // The save holds resolved file names, the music volume and, for each effect channel, whether
    // it was kept.
    SoundSaveState saved = sound().save_state();
    EXPECT_EQ(saved.music_name, "a.wav");
    EXPECT_EQ(saved.music_second, "b.wav");
    EXPECT_EQ(saved.music_volume, 700);
    EXPECT_TRUE(saved.effects[0].saved);
    EXPECT_FALSE(saved.effects[1].saved) << "only looping effects are kept";
    sound().reset();
    run(200);
    EXPECT_EQ(heard(), 0);
    sound().load_state(saved);
    run(300);
    // Music "a" at volume 700 comes out near 700, plus 2000 from the looping effect "b" on channel
    // 0.
    EXPECT_NEAR(heard(), 700 + 2000, 1) << "700 is -3.09 dB";
}

TEST_F(SoundChannels, MissingFilesAreReported) {
    // This setting is switched on so that missing files open boxes.
    write_setting(engine->settings, Setting::ReprotNoVoice, 1);
    sound().music("nothing", "", 1);
    sound().sound(3, "nothing", "", 0);
    sound().music("c", "", 1); // exists, but is no Ogg file: the stream thread reports it
    run(300);
    ASSERT_EQ(platform.boxes.size(), 3u);
    EXPECT_NE(platform.boxes[0].find("music : "), std::string::npos);
    // The effect on channel 3 is reported as "sound4", one higher than its channel number.
    EXPECT_NE(platform.boxes[1].find("sound4 : "), std::string::npos);
    EXPECT_NE(platform.boxes[2].find("[c.ogg]"), std::string::npos);
    // The failed Ogg start leaves the music stopped.
    EXPECT_EQ(sound().music_stat(), 0);
}

} // namespace
} // namespace tavrin::test
