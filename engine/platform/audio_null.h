// The null audio device of headless runs: 44,100 Hz, stereo, signed 16-bit. It consumes samples as
// the engine clock advances (advance_to, from the scheduler pass) and can write exactly what it
// consumed to a WAV file of that format. The file's header sizes are right after every
// advance, so a process that ends without close() still leaves a complete file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace tavrin {

class NullAudioOutput : public AudioOutput {
public:
    static constexpr int kRate = 44100;

    // wav_path: empty for no file.
    explicit NullAudioOutput(std::string wav_path = {}) : wav_path_(std::move(wav_path)) {}
    ~NullAudioOutput() override { close(); }

    bool open(AudioPull pull) override;
    int rate() const override { return kRate; }
    void advance_to(uint32_t clock_ms) override;
    bool runs_on_engine_clock() const override { return true; }
    void close() override;

    uint64_t frames_consumed() const { return consumed_; }
    // False when the output file could not be written (the reason went to standard error).
    bool file_ok() const { return file_ok_; }

private:
    void write_header();

    std::string wav_path_;
    std::FILE* file_ = nullptr;
    bool file_ok_ = true;
    AudioPull pull_;
    bool started_ = false;
    uint32_t start_ms_ = 0;
    uint64_t consumed_ = 0;
    std::vector<int16_t> block_;
};

} // namespace tavrin
