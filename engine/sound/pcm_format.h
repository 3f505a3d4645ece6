// The format of sound data: a WAV format block's fields. Output formats are always PCM (tag 1).
#pragma once
#include <cstdint>

namespace tavrin {

struct PcmFormat {
    uint16_t tag = 1;          // 1 PCM, 2 Microsoft ADPCM, others unsupported
    uint16_t channels = 2;
    uint32_t rate = 44100;     // frames per second
    uint32_t avg_bytes = 176400;
    uint16_t block_align = 4;  // bytes per frame (PCM) or per compressed block
    uint16_t bits = 16;

    static PcmFormat pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
        PcmFormat f;
        f.tag = 1;
        f.channels = channels;
        f.rate = rate;
        f.bits = bits;
        f.block_align = static_cast<uint16_t>(channels * bits / 8);
        f.avg_bytes = rate * f.block_align;
        return f;
    }
    // The formats the mixer plays: PCM, mono or stereo, 8 or 16 bits.
    bool playable_pcm() const {
        return tag == 1 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate > 0 &&
               block_align == channels * bits / 8;
    }
    bool operator==(const PcmFormat&) const = default;
};

} // namespace tavrin
