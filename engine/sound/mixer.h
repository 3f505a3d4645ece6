// The mixer: reads every playing stream's ring buffer at its play position, resamples it to the
// device rate (linear interpolation), applies its volume and pan gains, and sums the streams
// with clipping. The ring buffers and their play state (PlayBuffer) are guarded by the caller's
// device lock; mix() runs with it held.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/pcm_format.h"
#include "sound/volume_law.h"

namespace tavrin {

// Every stream's ring: 8 seconds of 44,100 Hz 16-bit stereo.
inline constexpr uint32_t kRingBytes = 1411200;

struct PlayBuffer {
    std::vector<uint8_t> ring; // kRingBytes of data in `format`
    PcmFormat format;
    uint64_t position = 0;     // play position in frames, 32.32 fixed point, within the ring
    uint32_t frequency = 44100; // frames per second played
    ChannelGains gains;
    bool playing = false;
    uint32_t write_byte = 0;   // where the data written so far ends
    bool draining = false;     // the last data is written: playing past it is no underrun

    uint32_t ring_frames() const { return kRingBytes / format.block_align; }
    // The play position in bytes (whole frames).
    uint32_t play_byte() const { return static_cast<uint32_t>(position >> 32) * format.block_align; }
};

class Mixer {
public:
    void set_device_rate(int rate) { device_rate_ = rate > 0 ? rate : 44100; }
    int device_rate() const { return device_rate_; }
    void add(PlayBuffer* buffer) { buffers_.push_back(buffer); }
    void remove(PlayBuffer* buffer);
    // Fills `frames` stereo frames.
    void mix(int16_t* out, int frames);
    // How many times a stream's play position ran past the data written for it.
    uint64_t underruns() const { return underruns_; }

private:
    int device_rate_ = 44100;
    std::vector<PlayBuffer*> buffers_;
    std::vector<float> accumulator_;
    uint64_t underruns_ = 0;
};

} // namespace tavrin
