// The SDL2 audio device: stereo signed 16-bit at the device's preferred rate (44,100 Hz asked
// for). SDL calls the pull callback on its own audio thread.
#pragma once
#include <cstdint>

#include "platform/audio_output.h"

namespace tavrin {

class SdlAudioOutput : public AudioOutput {
public:
    SdlAudioOutput() = default;
    ~SdlAudioOutput() override { close(); }
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    bool open(AudioPull pull) override;
    int rate() const override { return rate_; }
    void close() override;

private:
    static void callback(void* self, uint8_t* stream, int len);

    AudioPull pull_;
    uint32_t device_ = 0;
    int rate_ = 44100;
    bool subsystem_ = false;
};

} // namespace tavrin
