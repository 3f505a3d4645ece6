/*
 * Sums every playing PlayBuffer into a float stereo accumulator and writes the result as 16-bit
 * stereo. Each buffer's 32.32 play position advances by its frequency over the device rate, and it
 * reads between frames by linear interpolation. mix() zeroes the accumulator, counts underruns for
 * buffers that are not draining, adds each buffer scaled by its left and right gains, and then
 * rounds and clamps the sums.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// One frame of a ring as two floats (a mono frame goes to both sides).
inline void read_frame(const PlayBuffer& b, uint32_t frame, float& left, float& right) {
    const uint8_t* p = b.ring.data() + static_cast<size_t>(frame) * b.format.block_align;
    if (b.format.bits == 16) {
        // 16-bit data is little-endian and signed.
        left = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8));
        right = b.format.channels == 2 ? static_cast<float>(static_cast<int16_t>(p[2] | p[3] << 8)) : left;
    } else {
        // 8-bit data is unsigned around 128, so (p - 128) * 256 puts it on the 16-bit scale; for
        // example, 255 gives 32512 and 0 gives -32768.
        left = static_cast<float>((p[0] - 128) * 256);
        right = b.format.channels == 2 ? static_cast<float>((p[1] - 128) * 256) : left;
    }
}

void mix_buffer(PlayBuffer& b, float* acc, int frames, int device_rate) {
    const uint32_t ring_frames = b.ring_frames();
    const uint64_t wrap = static_cast<uint64_t>(ring_frames) << 32;
    // step is frequency / device_rate in 32.32 fixed point; for example, 22050 Hz on a 44100 Hz
    // device gives 0x80000000, half a frame per output frame.
    const uint64_t step = (static_cast<uint64_t>(b.frequency) << 32) / static_cast<uint64_t>(device_rate);
    const float gain_left = b.gains.left, gain_right = b.gains.right;
    uint64_t pos = b.position;
    for (int i = 0; i < frames; ++i) {
        uint32_t index = static_cast<uint32_t>(pos >> 32);
        uint32_t fraction = static_cast<uint32_t>(pos);
        float l0, r0;
        read_frame(b, index, l0, r0);
        if (fraction != 0) {
            float l1, r1;
            // The frame after the last one in the ring is frame 0, so interpolation never reads
            // past the ring.
            read_frame(b, index + 1 == ring_frames ? 0 : index + 1, l1, r1);
            float t = static_cast<float>(fraction) * (1.0f / 4294967296.0f);
            l0 += (l1 - l0) * t;
            r0 += (r1 - r0) * t;
        }
        acc[2 * i] += l0 * gain_left;
        acc[2 * i + 1] += r0 * gain_right;
        pos += step;
        // The position stays within the ring, so index is always a valid frame number.
        if (pos >= wrap) pos -= wrap;
    }
    b.position = pos;
}

} // namespace

void Mixer::remove(PlayBuffer* buffer) {
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void Mixer::mix(int16_t* out, int frames) {
    accumulator_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    for (PlayBuffer* b : buffers_) {
        if (!b->playing) continue;
        if (!b->draining) {
            uint32_t ring_frames = b->ring_frames();
            uint32_t index = static_cast<uint32_t>(b->position >> 32);
            // queued counts the frames from the play index up to the write end, modulo the ring.
            // needed rounds up; for example, 512 output frames of a 44100 Hz stream on a 48000 Hz
            // device need 471 frames.
            uint32_t queued = (b->write_byte / b->format.block_align + ring_frames - index) % ring_frames;
            uint64_t needed = (static_cast<uint64_t>(frames) * b->frequency + device_rate_ - 1) / device_rate_;
            if (needed > queued) ++underruns_;
        }
        mix_buffer(*b, accumulator_.data(), frames, device_rate_);
    }
    // The accumulator is interleaved left, right and holds frames * 2 values, the same count
    // written to out.
    for (size_t i = 0; i < accumulator_.size(); ++i) {
        float v = std::nearbyint(accumulator_[i]);
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

} // namespace tavrin
