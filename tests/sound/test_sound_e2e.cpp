// The whole way from a script to the --audio-out file: tavrinc compiles a game that plays music
// with an introduction and a loop, a voice and two effects with fades and pans; tavrin plays it
// headless on the virtual clock; the WAV file it wrote shows what the calls asked for.
#include <gtest/gtest.h>

#include "sound_test_util.h"
#include "support/run_program.h"
#include "support/test_platform.h"

namespace tavrin::test {
namespace {

// One stereo output frame; the defaulted == lets find and runs compare frames directly.
struct Frame {
    int16_t left, right;
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> frames_of_wav(const std::string& wav) {
    std::vector<Frame> frames;
    if (wav.size() < 44) return frames;
    std::vector<int16_t> s = samples_of(wav.substr(44));
    for (size_t i = 0; i + 1 < s.size(); i += 2) frames.push_back({s[i], s[i + 1]});
    return frames;
}

// Runs of equal frames: (frame, length).
std::vector<std::pair<Frame, size_t>> runs(const std::vector<Frame>& frames, size_t from, size_t to) {
    // Scans the half-open range [from, to), clipped to the frame count. Each change of value opens
    // a new pair with a count of 0 that is then incremented, so A A B gives (A,2),(B,1).
    std::vector<std::pair<Frame, size_t>> r;
    for (size_t i = from; i < to && i < frames.size(); ++i) {
        if (r.empty() || !(r.back().first == frames[i])) r.push_back({frames[i], 0});
        ++r.back().second;
    }
    return r;
}

// Returns frames.size() when f is absent, which is why callers ASSERT_LT the result before
// indexing.
size_t find(const std::vector<Frame>& frames, Frame f, size_t from = 0) {
    for (size_t i = from; i < frames.size(); ++i)
        if (frames[i] == f) return i;
    return frames.size();
}

constexpr const char* kScript = R"(func init() {}
func puti(_v) { file_puts(%out, itoa$(_v)); }
entry func main() {
    %out = file_create("out/result.txt");
    puti(sound_exists("intro"));
    puti(sound_exists("nothing"));
    music_intro("intro", "loop");
    wait(1500);
    puti(music_stat());
    music_stop();
    wait(300);
    voice_play("v01");
    wait(50);
    puti(voice_stat());
    voice_wait();
    wait(1500);
    puti(voice_stat());
    sound_pan(-10000);
    sound("se1");
    sound2_vol(500);
    sound2("se2");
    sound2_pan(10000);
    wait(100);
    puti(sound_stat());
    sound_wait();
    sound2_fadeout(400);
    wait(700);
    puti(sound2_stat());
    sound3("nothing");
    sound4("bad");
    wait(300);
    puti(sound4_stat());
    system_end();
}
)";

TEST(SoundEndToEnd, ScriptCallsAreHeardInTheOutputFile) {
    TempDir game, settings;
    // MUSICVOL and SOUNDVOL at 1000 make the output levels equal the files' constant sample
    // values, which the frame checks below rely on.
    game.write("fastdata/tavrin.env", "TITLEBAR Sound e2e\nSTARTUP start\nMUSICVOL 1000\nSOUNDVOL 1000\n");
    game.write("out/.keep", "");
    game.write("stream/intro.wav", constant_wav(1000, 22050)); // 0.5 s
    game.write("stream/loop.wav", constant_wav(2000, 13230));  // 0.3 s
    game.write("voice/v01.wav", constant_wav(3000, 17640));    // 0.4 s
    game.write("data/se1.wav", constant_wav(4000, 13230));
    game.write("data/se2.wav", constant_wav(8000, 44100));
    // bad.wav puts "data" before "fmt ", so it cannot be played. The run must report it on stderr
    // and the script must go on.
    game.write("data/bad.wav", riff(chunk("data", std::string(400, '\0')) + chunk("fmt ", fmt_body(1, 1, 44100, 2, 16))));
    game.write("scenario/start.tvs", kScript);
    ProgramResult compiled = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    std::string wav = game.slash() + "out.wav";
    // The run is headless on the virtual clock and capped at 60 s. The script's system_end ends it
    // first, hence the expected exit code 0.
    ProgramResult run = run_program("tavrin", {"--headless", "--virtual-clock", "--answer=retry", "--run-ms=60000",
                                               "--settings-dir=" + settings.path(), "--audio-out=" + wav, game.path()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // In order: intro exists (1), nothing does not (0), music at 1.5 s reports -1 because a
    // looping stream signals its end after the first pass, the voice is 1 while playing and 0
    // afterwards, the effect is 1, the faded sound2 is 0, and the bad sound4 is 0.
    EXPECT_EQ(game.read("out/result.txt"), "1\n0\n-1\n1\n0\n1\n0\n0\n");
    EXPECT_NE(run.err.find("sound3 : ファイル[nothing]が存在しません"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ファイル[bad.wav]が発見できませんでした。"), std::string::npos) << run.err;

    std::string bytes = read_file(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The header's sizes are those of the data written.
    uint32_t data_size = static_cast<uint8_t>(bytes[40]) | static_cast<uint8_t>(bytes[41]) << 8 |
                         static_cast<uint8_t>(bytes[42]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[43])) << 24;
    EXPECT_EQ(data_size, bytes.size() - 44);
    std::vector<Frame> frames = frames_of_wav(bytes);

    // Music: the introduction once (0.5 s exactly), then the loop part without a gap until stopped.
    size_t music = find(frames, {1000, 1000});
    ASSERT_LT(music, frames.size());
    // The window is one second. Worked example: 22050 intro frames, then 22050 frames of the
    // 13230-frame loop, which wraps once inside the window. runs merges equal frames, so any gap
    // at the wrap would split m[1].
    auto m = runs(frames, music, music + 44100);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].first, (Frame{1000, 1000}));
    EXPECT_EQ(m[0].second, 22050u);
    EXPECT_EQ(m[1].first, (Frame{2000, 2000}));
    EXPECT_EQ(m[1].second, 44100u - 22050u) << "the loop part repeats seamlessly";

    // The voice: 0.4 s of its samples, centred.
    size_t voice = find(frames, {3000, 3000}, music);
    ASSERT_LT(voice, frames.size());
    auto v = runs(frames, voice, voice + 20000);
    // 17640 frames is the voice file's full length; v[1] must then be silence. This indexes v[1]
    // without checking the size of v.
    EXPECT_EQ(v[0].second, 17640u);
    EXPECT_EQ(v[1].first, (Frame{0, 0}));

    // The effects: se1 on the left only (pan -10000); se2 at half volume on the right, then
    // faded out.
    size_t effects = voice + 17640;
    while (effects < frames.size() && frames[effects] == Frame{0, 0}) ++effects;
    ASSERT_LT(effects, frames.size());
    // Both pans were asked for before the streams opened: se1 left, se2 (half of 8000) right.
    EXPECT_EQ(frames[effects], (Frame{4000, 4000}));
    // se1 has ended when the left channel drops to 0 while se2 still gives 4000 on the right; the
    // gap must be se1's 13230 frames.
    size_t se1_end = find(frames, {0, 4000}, effects);
    ASSERT_LT(se1_end, frames.size());
    EXPECT_EQ(se1_end - effects, 13230u) << "se1 lasts its 0.3 s";
    // The fade: the right channel falls to 0 and stays there.
    size_t fade_end = se1_end;
    int16_t previous = 4000;
    // The fade is measured from se1's end. The right channel must never rise while the left stays
    // 0, until the right reaches 0.
    for (; fade_end < frames.size() && frames[fade_end].right != 0; ++fade_end) {
        ASSERT_LE(frames[fade_end].right, previous);
        ASSERT_EQ(frames[fade_end].left, 0);
        previous = frames[fade_end].right;
    }
    // The level really fell, so the fade was applied and the loop did not simply stop at once.
    EXPECT_LT(previous, 4000);
    // From the fade's end to the file's end every frame is silent. Neither sound3's missing file
    // nor sound4's bad one may add anything.
    for (size_t i = fade_end; i < frames.size(); ++i) ASSERT_EQ(frames[i], (Frame{0, 0})) << i;
}

TEST(SoundEndToEnd, ReplacementAtTheLoopPointThenStateOneMinusOneZero) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Sound replace\nSTARTUP start\nMUSICVOL 1000\n");
    game.write("out/.keep", "");
    // A loops in 8820-frame passes and b plays once. The engine tests use the same
    // replace-at-loop-point rule.
    game.write("stream/a.wav", constant_wav(1000, 8820));  // 0.2 s, looping
    game.write("stream/b.wav", constant_wav(-3000, 13230)); // 0.3 s, once
    game.write("scenario/start.tvs", R"(func init() {}
entry func main() {
    var _last; var _now; var _i;
    %out = file_create("out/result.txt");
    music("a");
    wait(500);
    music_replace("b", 0);
    _last = 99;
    _i = 0;
    while (_i < 300) {
        _now = music_stat();
        if (_now != _last) { file_puts(%out, itoa$(_now)); }
        _last = _now;
        wait(30);
        _i = _i + 1;
    }
    system_end();
}
)");
    // The script polls music_stat every 30 ms for 300 polls, about 9 s, and writes only changes.
    // It therefore expects exactly 1, then -1 after a's first pass, then 0 after b ends.
    ASSERT_EQ(run_program("tavrinc", {game.path() + "/scenario/start.tvs"}).exit_code, 0);
    std::string wav = game.slash() + "o.wav";
    ProgramResult run = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=60000",
                                               "--settings-dir=" + settings.path(), "--audio-out=" + wav, game.path()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(game.read("out/result.txt"), "1\n-1\n0\n");
    std::vector<Frame> frames = frames_of_wav(read_file(wav));
    size_t start = find(frames, {1000, 1000});
    ASSERT_LT(start, frames.size());
    auto r = runs(frames, start, frames.size());
    // Exactly three runs: a's passes, b once, then silence. Any gap or overlap at the switch would
    // add a run.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].first, (Frame{1000, 1000}));
    EXPECT_EQ(r[0].second % 8820, 0u) << "the replacement starts at a loop point";
    // The replacement was asked for at 500 ms, and the first loop point at or after that is the
    // end of the third 0.2 s pass.
    EXPECT_GE(r[0].second, 3u * 8820);
    EXPECT_EQ(r[1], (std::pair<Frame, size_t>{{-3000, -3000}, 13230}));
    EXPECT_EQ(r[2].first, (Frame{0, 0}));
}

TEST(SoundEndToEnd, OutputFileIsCompleteWhenRunMsEndsTheRun) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Sound runms\nSTARTUP start\nMUSICVOL 1000\n");
    game.write("stream/hum.wav", constant_wav(700, 44100));
    // wait(100000) outlasts --run-ms=2500, so the run-ms limit ends this run; exit code 2 is
    // expected for that.
    game.write("scenario/start.tvs", "func init() {}\nentry func main() {\n    music(\"hum\");\n    wait(100000);\n}\n");
    ASSERT_EQ(run_program("tavrinc", {game.path() + "/scenario/start.tvs"}).exit_code, 0);
    std::string wav = game.slash() + "o.wav";
    ProgramResult run = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=2500",
                                               "--settings-dir=" + settings.path(), "--audio-out=" + wav, game.path()});
    EXPECT_EQ(run.exit_code, 2) << run.err;
    std::string bytes = read_file(wav);
    ASSERT_GT(bytes.size(), 44u);
    // 2.5 s of clock, give or take the first pass: consumed and written, header included.
    EXPECT_NEAR(static_cast<double>(bytes.size() - 44) / 4, 2.5 * 44100, 44100 * 0.05);
    std::vector<Frame> frames = frames_of_wav(bytes);
    EXPECT_EQ(frames[44100], (Frame{700, 700}));
    // sox's stat must read the file without error, an outside check that the header is complete.
    EXPECT_EQ(shell("sox " + wav + " -n stat"), 0) << "sox reads the file";
}

TEST(SoundEndToEnd, OutputFileIsCompleteAfterCancelInAnErrorBox) {
    TempDir game, settings;
    game.write("fastdata/tavrin.env", "TITLEBAR Sound cancel\nSTARTUP start\nMUSICVOL 1000\n");
    game.write("stream/hum.wav", constant_wav(700, 44100));
    game.write("scenario/start.tvs",
               "func init() {}\nentry func main() {\n    music(\"hum\");\n    wait(1200);\n    sound(\"nothing\");\n"
               "    wait(5000);\n}\n");
    ASSERT_EQ(run_program("tavrinc", {game.path() + "/scenario/start.tvs"}).exit_code, 0);
    std::string wav = game.slash() + "o.wav";
    ProgramResult run = run_program("tavrin", {"--headless", "--virtual-clock", "--answer=cancel", "--run-ms=60000",
                                               "--settings-dir=" + settings.path(), "--audio-out=" + wav, game.path()});
    // Cancel in the error box raised for the missing "nothing" ends the run with 255, but the
    // audio file must still be finished with its sizes filled in.
    EXPECT_EQ(run.exit_code, 255) << run.err;
    EXPECT_NE(run.err.find("sound : ファイル[nothing]が存在しません"), std::string::npos) << run.err;
    std::string bytes = read_file(wav);
    ASSERT_GT(bytes.size(), 44u);
    // The RIFF size at bytes 4 to 7 must equal the file size minus its first 8 bytes, as the RIFF
    // layout requires.
    uint32_t riff_size = static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8 |
                         static_cast<uint8_t>(bytes[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[7])) << 24;
    EXPECT_EQ(riff_size, bytes.size() - 8);
    // The error comes after wait(1200), so about 1.2 s of audio was written before the cancel.
    EXPECT_NEAR(static_cast<double>(bytes.size() - 44) / 4, 1.2 * 44100, 44100 * 0.05);
    EXPECT_EQ(frames_of_wav(bytes)[22050], (Frame{700, 700}));
}

} // namespace
} // namespace tavrin::test
