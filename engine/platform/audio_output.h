// The audio output: one device, stereo signed 16-bit at the device's own rate, fed by a pull
// callback that the engine's mixer answers. Two implementations: the SDL2 audio device (a real
// sound card; the callback runs on SDL's audio thread) and the null device of headless runs (the
// callback runs on the engine thread, as the engine clock advances, and what it consumes may be
// written to a WAV file).
#pragma once
#include <cstdint>
#include <functional>

namespace tavrin {

// Fills `frames` stereo frames (2 x int16 each, interleaved left/right) at `out`.
using AudioPull = std::function<void(int16_t* out, int frames)>;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the device and starts pulling; false when there is no device to be had.
    virtual bool open(AudioPull pull) = 0;
    // Frames per second of the open device.
    virtual int rate() const = 0;
    // Devices that run on the engine clock consume up to `clock_ms` here; a real device ignores it.
    virtual void advance_to(uint32_t clock_ms) { (void)clock_ms; }
    // True when this device consumes by the engine clock (advance_to) rather than by itself.
    virtual bool runs_on_engine_clock() const { return false; }
    // Stops pulling and releases the device; a file output is completed. Safe to call twice.
    virtual void close() = 0;
};

} // namespace tavrin
