// The stream engine on a test clock: what reaches the output, sample for sample, and the playing
// state scripts see.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/volume_law.h"
#include "sound_test_util.h"

namespace tavrin::test {
namespace {

// Runs of equal values: (value, length).
std::vector<std::pair<int16_t, size_t>> runs(const std::vector<int16_t>& v) {
    // Scans the whole vector, opening a new pair with a count of 0 at each change of value; 5 5 7
    // gives (5,2),(7,1).
    std::vector<std::pair<int16_t, size_t>> r;
    for (int16_t x : v) {
        if (r.empty() || r.back().first != x) r.push_back({x, 0});
        ++r.back().second;
    }
    return r;
}

TEST(SoundStreams, OneStreamAtFullVolumeComesOutAsItsSamples) {
    StreamRig rig;
    std::vector<int16_t> samples;
    // (i * 7919) % 60000 - 30000 stays within -30000..29999 and varies from sample to sample, so a
    // dropped, repeated or misplaced chunk changes the output.
    for (int i = 0; i < 2 * 30000; ++i) samples.push_back(static_cast<int16_t>((i * 7919) % 60000 - 30000));
    rig.files["ramp.wav"] = pcm16_wav(2, 44100, samples);
    // create returns a positive id on success.
    ASSERT_GT(rig.engine.create(rig.start("ramp.wav")), 0);
    rig.run_to(1000);
    ASSERT_GE(rig.output.samples.size(), samples.size());
    std::vector<int16_t> head(rig.output.samples.begin(), rig.output.samples.begin() + samples.size());
    EXPECT_EQ(head, samples);
    // After the data: silence, never the file's start again.
    for (size_t i = samples.size(); i < rig.output.samples.size(); ++i) ASSERT_EQ(rig.output.samples[i], 0) << i;
    // Regular service through run_to keeps the device fed, so no underrun is counted.
    EXPECT_EQ(rig.engine.underruns(), 0u);
}

TEST(SoundStreams, UnderrunsAreCountedWhenRefillsStop) {
    StreamRig rig;
    rig.files["long.wav"] = constant_wav(500, 44100 * 30);
    rig.engine.create(rig.start("long.wav"));
    rig.run_to(3000);
    EXPECT_EQ(rig.engine.underruns(), 0u);
    // The device goes on consuming with no service pass: the queued data runs out.
    rig.output.advance_to(rig.now + 9000);
    EXPECT_GT(rig.engine.underruns(), 0u);
}

TEST(SoundStreams, StateReadsOneThenMinusOneNearTheEndThenZero) {
    StreamRig rig;
    rig.files["one.wav"] = constant_wav(1000, 44100); // 1 s
    int32_t id = rig.engine.create(rig.start("one.wav"));
    std::vector<std::pair<uint32_t, int>> changes;
    int last = 99;
    // The state is sampled every 10 ms and only changes are recorded, so a flicker between values
    // would add entries.
    while (rig.now < 2000) {
        rig.run_to(rig.now + 10);
        int s = rig.engine.state(id);
        if (s != last) changes.push_back({rig.now, s});
        last = s;
    }
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].second, 1);
    EXPECT_EQ(changes[1].second, -1);
    EXPECT_EQ(changes[2].second, 0);
    // The end is heard within one service period of the data's end; the stream goes once the
    // silence after it has played.
    EXPECT_GE(changes[1].first, 1000u);
    EXPECT_LE(changes[1].first, 1000u + 11 + StreamEngine::kServicePeriod);
    // A chunk of mono 16-bit data is 0.8 s: at most that much silence follows.
    EXPECT_LE(changes[2].first, 1000u + 11 + 800 + StreamEngine::kServicePeriod);
    // The stream is removed from the list by itself, not only marked as 0.
    EXPECT_EQ(rig.engine.stream_count(), 0u);
}

TEST(SoundStreams, IntroductionPlaysOnceThenTheLoopPart) {
    StreamRig rig;
    rig.files["intro.wav"] = constant_wav(1000, 5000);
    rig.files["loop.wav"] = constant_wav(2000, 3000);
    // start's second argument 1 makes the stream loop; the third names the part that repeats after
    // the intro.
    int32_t id = rig.engine.create(rig.start("intro.wav", 1, "loop.wav"));
    rig.run_to(1500);
    auto r = runs(rig.left());
    ASSERT_GE(r.size(), 2u);
    // Worked example: 5000 intro frames at 1000, then one unbroken run at 2000. A gap at any loop
    // wrap would add a run of zeros.
    EXPECT_EQ(r[0], (std::pair<int16_t, size_t>{1000, 5000}));
    EXPECT_EQ(r[1].first, 2000);
    EXPECT_EQ(r.size(), 2u) << "the loop part repeats without a gap";
    EXPECT_EQ(rig.engine.state(id), -1) << "a looping stream reports its end after the first pass";
}

TEST(SoundStreams, ReplacementStartsExactlyAtTheLoopPoint) {
    StreamRig rig;
    std::vector<int16_t> ramp;
    // Values 1 to 4410 never repeat inside a pass and are never 0, so each output position must
    // hold i % 4410 + 1.
    for (int i = 0; i < 4410; ++i) ramp.push_back(static_cast<int16_t>(i + 1));
    rig.files["a.wav"] = pcm16_wav(1, 44100, ramp);
    rig.files["b.wav"] = constant_wav(-5000, 4410);
    int32_t id = rig.engine.create(rig.start("a.wav", 1));
    // At 250 ms, 11025 frames have played, which is 2.5 passes of 4410.
    rig.run_to(250); // the ramp has looped and is mid-pass
    rig.engine.replace(id, "b.wav", "", 1);
    // What is queued plays first: up to 4.8 s of mono data.
    rig.run_to(7000);
    std::vector<int16_t> left = rig.left();
    size_t first_b = 0;
    while (first_b < left.size() && left[first_b] != -5000) ++first_b;
    ASSERT_LT(first_b, left.size());
    ASSERT_EQ(first_b % 4410, 0u) << "the replacement starts at a loop point";
    // Everything before b's first sample is the ramp with no skip, and everything after is b,
    // which keeps looping because of its loop flag.
    for (size_t i = 0; i < first_b; ++i) ASSERT_EQ(left[i], static_cast<int16_t>(i % 4410 + 1)) << i;
    for (size_t i = first_b; i < left.size(); ++i) ASSERT_EQ(left[i], -5000) << i;
}

TEST(SoundStreams, FadeToZeroWithTheStopFlagEndsTheStream) {
    StreamRig rig;
    rig.files["hum.wav"] = constant_wav(10000, 44100 * 4);
    int32_t id = rig.engine.create(rig.start("hum.wav", 1));
    rig.run_to(300);
    // A fade with a stop flag: the stream must reach state 0 and leave the list by 900 ms.
    rig.engine.fadeout(id, 500);
    rig.run_to(900);
    EXPECT_EQ(rig.engine.state(id), 0);
    EXPECT_EQ(rig.engine.stream_count(), 0u);
    std::vector<int16_t> left = rig.left();
    // Before the fade: full; during it the level steps down; after it nothing.
    EXPECT_EQ(left[44100 * 250 / 1000], 10000);
    size_t end = 44100 * 880 / 1000;
    for (size_t i = end; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
    int16_t previous = 10000;
    // Between the fade's start at 300 ms and 880 ms the level may only fall or stay level.
    for (size_t i = 44100 * 300 / 1000; i < end; ++i) {
        ASSERT_LE(left[i], previous) << i;
        previous = left[i];
    }
}

TEST(SoundStreams, VolumeAndPanFollowTheDecibelLaw) {
    struct Case {
        int volume, pan;
    };
    constexpr Case kCases[] = {{1000, 0}, {500, 0}, {250, 3000}, {800, -2500}, {1000, 10000}, {0, 0}, {10, -10000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        StreamRig rig;
        rig.files["s.wav"] = pcm16_wav(2, 44100, std::vector<int16_t>(2 * 20000, 20000));
        StreamStart start = rig.start("s.wav");
        start.volume = c.volume;
        start.pan_set = true;
        start.pan = c.pan;
        rig.engine.create(start);
        rig.run_to(200);
        // Attenuation is in hundredths of a decibel, 2000 * log10(volume / 1000), clamped at
        // -10000. A positive pan subtracts from the left and a negative pan from the right.
        int attenuation = c.volume <= 0 ? -10000 : std::max(-10000, static_cast<int>(2000 * std::log10(c.volume / 1000.0)));
        int left_att = attenuation - std::max(c.pan, 0), right_att = attenuation + std::min(c.pan, 0);
        // Worked example: volume 250 with pan 3000 gives -1204, so the left is at -4204, about
        // 158, and the right is at -1204, 5000 out of 20000.
        auto expect = [](int att) {
            return att <= -10000 ? 0 : static_cast<int16_t>(std::nearbyint(20000 * std::pow(10.0, att / 2000.0)));
        };
        ASSERT_GT(rig.output.samples.size(), 2000u);
        // Samples 1000 and 1001 are the left and right of frame 500. The tolerance of 1 allows for
        // rounding.
        EXPECT_NEAR(rig.output.samples[1000], expect(left_att), 1);
        EXPECT_NEAR(rig.output.samples[1001], expect(right_att), 1);
    }
}

TEST(SoundStreams, CountedLoopPlaysTheFileThatManyTimesThenEnds) {
    StreamRig rig;
    rig.files["c.wav"] = constant_wav(3000, 4410);
    // kCountedLoop + 3 asks for three passes: 3 * 4410 frames at 3000, then the stream ends and is
    // removed.
    int32_t id = rig.engine.create(rig.start("c.wav", kCountedLoop + 3));
    rig.run_to(2500);
    auto r = runs(rig.left());
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0], (std::pair<int16_t, size_t>{3000, 3 * 4410}));
    EXPECT_EQ(rig.engine.state(id), 0);
    EXPECT_EQ(rig.engine.stream_count(), 0u);
}

TEST(SoundStreams, FrequencyChangesTheRateLive) {
    StreamRig rig;
    rig.files["f.wav"] = constant_wav(4000, 44100); // 1 s at its own rate
    int32_t id = rig.engine.create(rig.start("f.wav"));
    // Set before the first service pass, so the whole file plays at 22050 Hz into a 44100 Hz
    // output.
    rig.engine.set_frequency(id, 22050);
    rig.run_to(3000);
    auto r = runs(rig.left());
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0].first, 4000);
    EXPECT_NEAR(static_cast<double>(r[0].second), 88200.0, 2.0) << "half the rate, twice as long";
}

TEST(SoundStreams, ResamplingInterpolatesBetweenFrames) {
    StreamRig rig(44100);
    std::vector<int16_t> ramp;
    for (int i = 0; i < 22050; ++i) ramp.push_back(static_cast<int16_t>(i));
    rig.files["r.wav"] = pcm16_wav(1, 22050, ramp);
    rig.engine.create(rig.start("r.wav"));
    rig.run_to(500);
    std::vector<int16_t> left = rig.left(0, 1000);
    // Worked example: output frame 1 falls halfway between input values 0 and 1, giving 0.5.
    // nearbyint rounds half to even, so 0, while frame 3 gives 1.5, which rounds to 2.
    for (size_t i = 0; i + 1 < left.size(); ++i) ASSERT_EQ(left[i], static_cast<int16_t>(std::nearbyint(i / 2.0))) << i;
}

TEST(SoundStreams, PauseHoldsThePositionAndResumeGoesOn) {
    StreamRig rig;
    std::vector<int16_t> ramp;
    // Values 1 to 20000, never 0, so dropping zeros removes exactly the silence of the pause.
    for (int i = 0; i < 44100; ++i) ramp.push_back(static_cast<int16_t>(i % 20000 + 1));
    rig.files["p.wav"] = pcm16_wav(1, 44100, ramp);
    int32_t id = rig.engine.create(rig.start("p.wav"));
    rig.run_to(200);
    rig.engine.pause(id);
    rig.run_to(600);
    rig.engine.resume(id);
    rig.run_to(1200);
    std::vector<int16_t> heard;
    for (int16_t v : rig.left())
        if (v != 0) heard.push_back(v);
    ASSERT_GE(heard.size(), 30000u);
    // The heard samples must be the ramp in order: the pause neither skips nor repeats any
    // position.
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], ramp[i]) << i;
}

TEST(SoundStreams, MissingOrBrokenFilesAreReportedAndDestroyed) {
    StreamRig rig;
    // "data" before "fmt ": not a WAV stream.
    rig.files["early.wav"] = riff(chunk("data", std::string(400, '\0')) + chunk("fmt ", fmt_body(1, 1, 44100, 2, 16)));
    rig.files["junk.ogg"] = std::string(5000, 'x');
    int32_t a = rig.engine.create(rig.start("early.wav"));
    int32_t b = rig.engine.create(rig.start("junk.ogg"));
    int32_t c = rig.engine.create(rig.start("absent.wav"));
    rig.run_to(300);
    EXPECT_EQ(rig.engine.state(a), 0);
    EXPECT_EQ(rig.engine.state(b), 0);
    EXPECT_EQ(rig.engine.state(c), 0);
    // Absent, badly ordered and non-Ogg files are all reported by name. The order is not fixed,
    // hence the sort.
    std::vector<std::string> missing = rig.engine.take_missing_files();
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, (std::vector<std::string>{"absent.wav", "early.wav", "junk.ogg"}));
    EXPECT_EQ(rig.engine.stream_count(), 0u);
}

TEST(SoundStreams, UnplayableFormatsGiveSilenceAndEnd) {
    StreamRig rig;
    // Block alignment 0, a 24-bit PCM file and an unknown tag: all silent, all end.
    rig.files["zero.wav"] = riff(chunk("fmt ", fmt_body(1, 2, 44100, 0, 16)) + chunk("data", std::string(4000, '\x11')));
    rig.files["deep.wav"] = riff(chunk("fmt ", fmt_body(1, 1, 44100, 3, 24)) + chunk("data", std::string(3 * 4410, '\x22')));
    rig.files["odd.wav"] = riff(chunk("fmt ", fmt_body(0x55, 1, 22050, 1, 0)) + chunk("data", std::string(4000, '\x33')));
    std::vector<int32_t> ids;
    for (const char* name : {"zero.wav", "deep.wav", "odd.wav"}) ids.push_back(rig.engine.create(rig.start(name)));
    rig.run_to(5000);
    for (int16_t v : rig.output.samples) ASSERT_EQ(v, 0);
    for (int32_t id : ids) EXPECT_EQ(rig.engine.state(id), 0);
    EXPECT_EQ(rig.engine.stream_count(), 0u);
    // Unlike the files above, these parse as WAV, so they play silence, end, and are not reported
    // as missing.
    EXPECT_TRUE(rig.engine.take_missing_files().empty());
}

TEST(SoundStreams, FastPlayDropsEveryOtherSegmentOfMonoVoices) {
    StreamRig rig;
    std::vector<int16_t> sine;
    // 441 Hz at 44100 Hz gives a 100-frame period; the +0.5 shifts each value before the cast
    // toward zero.
    for (int i = 0; i < 44100; ++i) sine.push_back(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 441 / 44100.0) + 0.5));
    rig.files["v.wav"] = pcm16_wav(1, 44100, sine);
    StreamStart start = rig.start("v.wav");
    start.fast_play = true;
    rig.engine.create(start);
    rig.run_to(2000);
    std::vector<int16_t> left = rig.left();
    size_t last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != 0) last = i;
    // About half of the second remains; segments end on downward zero crossings, so every kept
    // piece starts at a crossing of the sine.
    EXPECT_GT(last, 44100u * 4 / 10);
    EXPECT_LT(last, 44100u * 6 / 10);
    // The first kept piece starts at a zero crossing, so its first sample is small against the
    // amplitude of 8000.
    EXPECT_LE(std::abs(left[0]), 600);
}

TEST(SoundStreams, StopAllEmptiesTheList) {
    StreamRig rig;
    rig.files["l.wav"] = constant_wav(100, 44100);
    for (int i = 0; i < 3; ++i) rig.engine.create(rig.start("l.wav", 1));
    rig.run_to(300);
    EXPECT_EQ(rig.engine.stream_count(), 3u);
    // stop_all clears the list at once, with no service pass needed.
    rig.engine.stop_all();
    EXPECT_EQ(rig.engine.stream_count(), 0u);
}

} // namespace
} // namespace tavrin::test
