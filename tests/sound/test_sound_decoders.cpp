// Decoders against real ones: sox makes PCM and Microsoft ADPCM WAV files and decodes them,
// oggenc makes Ogg Vorbis files and oggdec decodes them; our samples must be theirs.
#include <gtest/gtest.h>

#include "sound/wav_file.h"
#include "sound_test_util.h"
#include "support/test_platform.h"

namespace tavrin::test {
namespace {

// Reads the whole file at path into a MemoryByteSource and opens it under name, which is passed
// apart from the path. A null result means no decoder took the data, so every caller asserts on it
// before use.
std::unique_ptr<SoundSource> open_file(const std::string& path, const std::string& name) {
    return open_sound_source(name, std::make_unique<MemoryByteSource>(bytes_of(read_file(path))));
}

TEST(SoundDecoders, PcmWavFilesGiveSoxsSamples) {
    struct Case {
        int rate, channels, bits;
    };
    constexpr Case kCases[] = {{44100, 2, 16}, {44100, 1, 16}, {22050, 2, 8}, {11025, 1, 8}};
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit");
        std::string wav = dir.slash() + "t.wav", raw = dir.slash() + "t.raw";
        // WAV stores 8-bit PCM unsigned and wider PCM signed, so sox is told the encoding that
        // matches the bit depth.
        std::string encoding = c.bits == 8 ? "unsigned-integer" : "signed-integer";
        ASSERT_EQ(shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                        std::to_string(c.bits) + " -e " + encoding + " " + wav +
                        " synth 0.7 sine 440 sine 660 vol 0.7"), 0);
        // The raw dump carries no header and keeps the WAV's sample encoding; it is the reference
        // the decoder must equal exactly.
        ASSERT_EQ(shell("sox " + wav + " -t raw " + raw), 0);
        auto source = open_file(wav, "t.wav");
        ASSERT_TRUE(source);
        EXPECT_EQ(source->format().channels, c.channels);
        EXPECT_EQ(source->format().rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(source->format().bits, c.bits);
        // No tolerance is allowed: one differing or extra byte anywhere in the file fails the
        // case.
        EXPECT_EQ(decode_all(*source), read_file(raw));
    }
}

TEST(SoundDecoders, MicrosoftAdpcmGivesSoxsDecode) {
    struct Case {
        int rate, channels;
    };
    constexpr Case kCases[] = {{22050, 1}, {44100, 2}, {8000, 1}};
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        std::string wav = dir.slash() + "a.wav", raw = dir.slash() + "a.raw";
        // sox both encodes the ADPCM file and, on the next line, decodes it to signed 16-bit raw.
        // The reference is therefore sox's own ADPCM decode, not the original sine.
        ASSERT_EQ(shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -e ms-adpcm " +
                        wav + " synth 1.3 sine 300-2000 sine 550 vol 0.8"), 0);
        ASSERT_EQ(shell("sox " + wav + " -e signed-integer -b 16 -t raw " + raw), 0);
        auto source = open_file(wav, "a.wav");
        ASSERT_TRUE(source);
        EXPECT_EQ(source->format().bits, 16);
        // Both sides are turned into 16-bit samples so the sizes compare in samples rather than
        // bytes.
        std::vector<int16_t> ours = samples_of(decode_all(*source));
        std::vector<int16_t> theirs = samples_of(read_file(raw));
        // sox stops at the sample count of the "fact" chunk; the last block may hold padding.
        ASSERT_GE(ours.size(), theirs.size());
        // Ours is cut to sox's length only after it is known to be at least that long. The
        // trailing samples, which are block padding, are never compared.
        ours.resize(theirs.size());
        EXPECT_EQ(ours, theirs);
    }
}

TEST(SoundDecoders, OggVorbisGivesOggdecsDecode) {
    TempDir dir;
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        std::string wav = dir.slash() + "o.wav", ogg = dir.slash() + "o.ogg", raw = dir.slash() + "o.raw";
        ASSERT_EQ(shell("sox -n -r 44100 -c " + std::to_string(channels) + " -b 16 " + wav +
                        " synth 1.5 sine 440 sine 1200 vol 0.6"), 0);
        // oggenc encodes sox's WAV at a fixed quality; the decoder under test must match oggdec's
        // output of that same Ogg file.
        ASSERT_EQ(shell("oggenc -Q -q 3 -o " + ogg + " " + wav), 0);
        // oggdec is asked for headerless 16-bit, little-endian, signed samples, the same layout
        // decode_all returns, so the two compare as byte strings.
        ASSERT_EQ(shell("oggdec -Q -R -b 16 -e 0 -s 1 -o " + raw + " " + ogg), 0);
        auto source = open_file(ogg, "o.ogg");
        ASSERT_TRUE(source);
        EXPECT_EQ(source->format().channels, channels);
        EXPECT_EQ(decode_all(*source), read_file(raw));
    }
}

TEST(SoundDecoders, AdpcmStreamWritesExactlyTheDecodedSamplesWithoutGaps) {
    // Chunk after chunk through the ring and the mixer: the output is sox's decode, no gap at
    // any chunk boundary.
    TempDir dir;
    std::string wav = dir.slash() + "g.wav", raw = dir.slash() + "g.raw";
    // Three seconds of stereo ADPCM need many refill chunks, so any lost or repeated samples at a
    // chunk boundary would show in the comparison.
    ASSERT_EQ(shell("sox -n -r 44100 -c 2 -e ms-adpcm " + wav + " synth 3 sine 200-900 sine 700 vol 0.8"), 0);
    ASSERT_EQ(shell("sox " + wav + " -e signed-integer -b 16 -t raw " + raw), 0);
    StreamRig rig;
    rig.files["g.wav"] = read_file(wav);
    // The engine reads the file from rig.files by name. run_to(4000) drives the virtual clock past
    // the file's 3 s, so the whole decode reaches the output.
    rig.engine.create(rig.start("g.wav"));
    rig.run_to(4000);
    std::vector<int16_t> theirs = samples_of(read_file(raw));
    ASSERT_GE(rig.output.samples.size(), theirs.size());
    // Only the first theirs.size() output samples are compared. The stream must therefore start at
    // the very first output sample, with no leading silence, and anything after it is ignored.
    std::vector<int16_t> ours(rig.output.samples.begin(), rig.output.samples.begin() + theirs.size());
    EXPECT_EQ(ours, theirs);
}

TEST(SoundDecoders, OggStreamThroughTheMixerIsOggdecsDecode) {
    TempDir dir;
    std::string wav = dir.slash() + "m.wav", ogg = dir.slash() + "m.ogg", raw = dir.slash() + "m.raw";
    ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 2 sine 330 sine 990 vol 0.6"), 0);
    // Default quality here, and oggdec's default raw output is used as the reference for the path
    // through the ring and mixer.
    ASSERT_EQ(shell("oggenc -Q -o " + ogg + " " + wav), 0);
    ASSERT_EQ(shell("oggdec -Q -R -o " + raw + " " + ogg), 0);
    StreamRig rig;
    rig.files["m.ogg"] = read_file(ogg);
    rig.engine.create(rig.start("m.ogg"));
    rig.run_to(3000);
    std::vector<int16_t> theirs = samples_of(read_file(raw));
    ASSERT_GE(rig.output.samples.size(), theirs.size());
    std::vector<int16_t> ours(rig.output.samples.begin(), rig.output.samples.begin() + theirs.size());
    EXPECT_EQ(ours, theirs);
}

// --- Damaged and hostile WAV headers --------------------------------------------------------

TEST(SoundDecoders, WavHeadersAreCheckedAgainstTheFile) {
    // The fmt_body arguments are tag, channels, rate, block alignment and bits, as the later
    // cases' comments label them: PCM, mono, 44100 Hz, two-byte blocks, 16 bits.
    std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 44100, 2, 16));
    // 100 bytes of data are 50 two-byte blocks; "plain" expects a data_size of exactly 100.
    std::string data = chunk("data", std::string(100, '\x01'));
    std::string huge_list = "LIST";
    put32(huge_list, 0xFFFFFFF0u); // skipping it would wrap a 32-bit position
    std::string data_past_end = "data";
    // The data chunk claims 0x7FFFFFFF bytes but only 51 follow. The "past the end" case expects
    // 50: what is really there, rounded down to whole two-byte blocks.
    put32(data_past_end, 0x7FFFFFFFu);
    std::string fmt_huge = "fmt ";
    // A fmt chunk whose size field is all ones must be rejected rather than skipped or read.
    put32(fmt_huge, 0xFFFFFFFFu);
    struct Case {
        const char* what;
        std::string file;
        WavStatus status;
        uint32_t data_size;
    };
    // Worked example for "odd data rounded to blocks": 7 data bytes with two-byte blocks give 3
    // whole blocks, so data_size is 6. With block alignment 0 the file still parses as Ok, but
    // with a data_size of 0.
    const Case kCases[] = {
        {"plain", riff(fmt16 + data), WavStatus::Ok, 100},
        {"data before fmt", riff(data + fmt16), WavStatus::NotWav, 0},
        {"no data", riff(fmt16), WavStatus::NotWav, 0},
        {"not RIFF", "RIFX" + riff(fmt16 + data).substr(4), WavStatus::NotWav, 0},
        {"short header", "RIFF", WavStatus::NotWav, 0},
        {"chunk wrapping the position", riff(fmt16 + huge_list + std::string(8, '\0') + data), WavStatus::NotWav, 0},
        {"fmt of absurd size", riff(fmt_huge + fmt_body(1, 1, 44100, 2, 16)), WavStatus::NotWav, 0},
        {"short fmt", riff(chunk("fmt ", "abc") + data), WavStatus::NotWav, 0},
        {"data past the end counts what is there", riff(fmt16 + data_past_end + std::string(51, '\x02')),
         WavStatus::Ok, 50},
        {"odd data rounded to blocks", riff(fmt16 + chunk("data", std::string(7, '\x03'))), WavStatus::Ok, 6},
        {"block alignment 0", riff(chunk("fmt ", fmt_body(1, 1, 44100, 0, 16)) + data), WavStatus::Ok, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        MemoryByteSource file(bytes_of(c.file));
        WavInfo info;
        // parse_wav's status is checked for every case, but data_size only when the status is Ok.
        EXPECT_EQ(parse_wav(file, info), c.status);
        if (c.status == WavStatus::Ok) {
            EXPECT_EQ(info.data_size, c.data_size);
        }
        // Whatever the header says, opening and reading to the end never fails or runs away.
        auto source = open_wav_source(std::make_unique<MemoryByteSource>(bytes_of(c.file)));
        // open_wav_source must succeed exactly when parse_wav says Ok, so the two entry points
        // agree on every header here.
        EXPECT_EQ(source != nullptr, c.status == WavStatus::Ok);
        if (source) {
            // This is a loose ceiling: decoded output may be at most four bytes per file byte. It
            // catches a decoder that trusts a size field and keeps producing data.
            EXPECT_LE(decode_all(*source).size(), 4 * c.file.size());
        }
    }
}

TEST(SoundDecoders, AdpcmBlocksThatCannotBeDecodedGiveSilence) {
    // A block shorter than its header, a predictor outside the table, no coefficient table.
    std::string extra;
    put16(extra, 4);  // cbSize
    put16(extra, 10); // samples per block
    put16(extra, 1);  // one coefficient pair
    put16(extra, 256);
    put16(extra, 0);
    std::string good_block = std::string(1, '\0') + std::string("\x10\x00\x00\x01\x00\x02", 6) + "\x12\x34\x56\x78";
    // Differs from good_block only in its first byte, so this case isolates the predictor check.
    std::string bad_predictor = std::string(1, '\x05') + good_block.substr(1);
    // The fmt tag is 2 with mono, 22050 Hz and 4 bits; the block alignment varies per case, and
    // the extra bytes are appended after the 16-byte fmt body.
    auto adpcm = [&](uint16_t align, const std::string& extra_bytes, const std::string& blocks) {
        return riff(chunk("fmt ", fmt_body(2, 1, 22050, align, 4) + extra_bytes) + chunk("data", blocks));
    };
    struct Case {
        const char* what;
        std::string file;
        bool silent;
    };
    const Case kCases[] = {
        {"decodable", adpcm(11, extra, good_block), false},
        {"block shorter than its header", adpcm(5, extra, std::string(20, '\x7f')), true},
        {"predictor outside the table", adpcm(11, extra, bad_predictor), true},
        {"no coefficient table", adpcm(11, extra.substr(0, 4), good_block), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto source = open_wav_source(std::make_unique<MemoryByteSource>(bytes_of(c.file)));
        // Each file still opens; undecodable blocks must turn into silence during decoding rather
        // than make the open fail.
        ASSERT_TRUE(source);
        std::vector<int16_t> samples = samples_of(decode_all(*source));
        bool all_zero = std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; });
        // The decodable case must yield at least one nonzero sample. all_of over an empty vector
        // is true, so empty output would also count as silent.
        EXPECT_EQ(all_zero, c.silent);
    }
}

TEST(SoundDecoders, OggFilesThatEndEarlyOrAreNotOgg) {
    TempDir dir;
    std::string wav = dir.slash() + "e.wav", ogg = dir.slash() + "e.ogg";
    // Noise, so the file has many pages and half of it holds whole ones.
    ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 6 pinknoise vol 0.3"), 0);
    ASSERT_EQ(shell("oggenc -Q -o " + ogg + " " + wav), 0);
    std::string whole = read_file(ogg);
    auto full = open_ogg_source(std::make_unique<MemoryByteSource>(bytes_of(whole)));
    ASSERT_TRUE(full);
    // The full file's decoded length is the yardstick for the truncated copy below.
    size_t full_length = decode_all(*full).size();
    // Cut in half: the first part plays, then the end.
    auto half = open_ogg_source(std::make_unique<MemoryByteSource>(bytes_of(whole.substr(0, whole.size() / 2))));
    ASSERT_TRUE(half);
    size_t half_length = decode_all(*half).size();
    // The half file must give some audio but less than the whole, and at_end must then be true, so
    // a cut stream ends instead of failing or hanging.
    EXPECT_GT(half_length, 0u);
    EXPECT_LT(half_length, full_length);
    EXPECT_TRUE(half->at_end());
    // Headers only, a WAV file, noise: not Ogg Vorbis.
    EXPECT_FALSE(open_ogg_source(std::make_unique<MemoryByteSource>(bytes_of(whole.substr(0, 60)))));
    EXPECT_FALSE(open_ogg_source(std::make_unique<MemoryByteSource>(bytes_of(read_file(wav)))));
    // 3000 bytes of one repeated letter cannot pass the Ogg check.
    EXPECT_FALSE(open_ogg_source(std::make_unique<MemoryByteSource>(bytes_of(std::string(3000, 'z')))));
}

} // namespace
} // namespace tavrin::test
