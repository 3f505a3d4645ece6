// Helpers of the sound tests: WAV files built in memory, a capturing audio output on a test
// clock, and the outside programs (sox, oggenc, oggdec) that make and judge real files.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_output.h"
#include "sound/byte_source.h"
#include "sound/sound_source.h"
#include "sound/stream_engine.h"

namespace tavrin::test {

inline void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string chunk(const std::string& id, const std::string& body) {
    std::string s = id;
    put32(s, static_cast<uint32_t>(body.size()));
    return s + body;
}

inline std::string fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
    std::string s;
    put16(s, tag);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * align);
    put16(s, align);
    put16(s, bits);
    return s;
}

inline std::string riff(const std::string& chunks) {
    std::string s = "RIFF";
    put32(s, static_cast<uint32_t>(chunks.size() + 4));
    return s + "WAVE" + chunks;
}

// A 16-bit PCM WAV of the given interleaved samples.
inline std::string pcm16_wav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    std::string data;
    for (int16_t v : samples) put16(data, static_cast<uint16_t>(v));
    return riff(chunk("fmt ", fmt_body(1, channels, rate, static_cast<uint16_t>(2 * channels), 16)) + chunk("data", data));
}

// `frames` mono frames of one value: easy to tell apart in a mix.
inline std::string constant_wav(int16_t value, int frames, uint32_t rate = 44100) {
    return pcm16_wav(1, rate, std::vector<int16_t>(static_cast<size_t>(frames), value));
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<int16_t> samples_of(const std::string& raw) {
    std::vector<int16_t> v(raw.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    return v;
}

inline int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Every byte a source gives, to its end.
inline std::string decode_all(SoundSource& source) {
    std::string out;
    std::vector<uint8_t> buffer(source.chunk_bytes());
    for (;;) {
        size_t n = source.read(buffer.data(), buffer.size());
        if (n == 0 && source.at_end()) break;
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return out;
}

// An output that runs on the test's clock and keeps every frame it pulled.
class CaptureOutput : public AudioOutput {
public:
    explicit CaptureOutput(int rate = 44100) : rate_(rate) {}
    bool open(AudioPull pull) override {
        pull_ = std::move(pull);
        return true;
    }
    int rate() const override { return rate_; }
    bool runs_on_engine_clock() const override { return true; }
    void advance_to(uint32_t ms) override {
        if (!started_) {
            started_ = true;
            start_ = ms;
        }
        uint64_t target = static_cast<uint64_t>(ms - start_) * static_cast<uint64_t>(rate_) / 1000;
        if (target <= frames_) return;
        size_t n = static_cast<size_t>(target - frames_);
        size_t at = samples.size();
        samples.resize(at + 2 * n);
        pull_(samples.data() + at, static_cast<int>(n));
        frames_ = target;
    }
    void close() override { pull_ = nullptr; }

    std::vector<int16_t> samples; // interleaved left, right

private:
    int rate_;
    AudioPull pull_;
    bool started_ = false;
    uint32_t start_ = 0;
    uint64_t frames_ = 0;
};

// A stream engine over in-memory files, driven by a test clock through pump().
struct StreamRig {
    explicit StreamRig(int rate = 44100)
        : output(rate),
          engine(
              [this](const std::string& name, bool) -> std::unique_ptr<ByteSource> {
                  auto it = files.find(name);
                  if (it == files.end()) return nullptr;
                  return std::make_unique<MemoryByteSource>(bytes_of(it->second));
              },
              [this] { return now; }) {
        engine.open(output, false);
    }
    // Runs the clock to `ms` in 10 ms steps (as scheduler passes would).
    void run_to(uint32_t ms) {
        while (now < ms) {
            now = std::min(now + 10, ms);
            engine.pump(now);
        }
    }
    StreamStart start(const std::string& name, int32_t loop = 0, const std::string& second = {}) {
        StreamStart s;
        s.name = name;
        s.second = second;
        s.loop = loop;
        return s;
    }
    // Left samples of the capture from frame `from` on.
    std::vector<int16_t> left(size_t from = 0, size_t count = SIZE_MAX) const {
        std::vector<int16_t> v;
        for (size_t f = from; f < output.samples.size() / 2 && v.size() < count; ++f) v.push_back(output.samples[2 * f]);
        return v;
    }

    std::map<std::string, std::string> files;
    uint32_t now = 1;
    CaptureOutput output;
    StreamEngine engine;
};

} // namespace tavrin::test
