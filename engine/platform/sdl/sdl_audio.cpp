/*
 * Opens SDL's audio device and feeds it from the pull function on SDL's audio thread. open records
 * the subsystem start and the device separately, so close undoes only what was done, device first,
 * and can be called more than once.
 */
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdio>

namespace tavrin {

bool SdlAudioOutput::open(AudioPull pull) {
    // Already open: returns true and keeps the earlier pull function.
    if (device_ != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "tavrin: no audio: %s\n", SDL_GetError());
        return false;
    }
    subsystem_ = true;
    pull_ = std::move(pull);
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Only the frequency may differ from the request; SDL converts the rest, so the callback
    // always gets stereo signed 16-bit.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        std::fprintf(stderr, "tavrin: no audio device: %s\n", SDL_GetError());
        close();
        return false;
    }
    // rate() then reports the frequency the device actually uses.
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioOutput::callback(void* self, uint8_t* stream, int len) {
    auto* out = static_cast<SdlAudioOutput*>(self);
    // A frame is 2 channels of 2 bytes each, so 4096 bytes means 1024 frames.
    out->pull_(reinterpret_cast<int16_t*>(stream), len / 4);
}

void SdlAudioOutput::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // waits for a running callback
        device_ = 0;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
    // Cleared only after the device is closed, so the audio thread cannot call it while it
    // changes.
    pull_ = nullptr;
}

} // namespace tavrin
