/*
 * Decodes one Microsoft ADPCM block into interleaved 16-bit samples. The block begins with a
 * header per channel holding a predictor index, a starting step and two starting samples. Each
 * 4-bit code after it adds a multiple of the step to a prediction made from the last two samples
 * with the chosen coefficient pair, and a table then adapts the step. out is zeroed first, so
 * frames a short block cannot fill stay silent.
 */
#include "sound/ms_adpcm.h"

#include <algorithm>

namespace tavrin {

namespace {

constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// The decoding state of one channel: its coefficient pair, its current step (delta) and its last
// two samples, sample1 being the newer.
struct ChannelState {
    int coef1 = 0, coef2 = 0;
    int64_t delta = 0;
    int sample1 = 0, sample2 = 0;
};

// A damaged block can grow the step without bound (x3 per nibble); it is held where the
// arithmetic stays exact. Real files never come near it.
constexpr int64_t kMaxDelta = int64_t{1} << 40;

int16_t decode_nibble(ChannelState& s, int nibble) {
    int64_t step = s.delta;
    // The sample below uses the old step, saved in step, while the next nibble gets the adapted
    // one, which never falls below 16.
    s.delta = std::clamp<int64_t>((kAdaptation[nibble] * step) >> 8, 16, kMaxDelta);
    // The coefficients are fixed point with 8 fraction bits, hence the shift by 8 after the
    // weighted sum.
    int64_t predicted = (int64_t{s.sample1} * s.coef1 + int64_t{s.sample2} * s.coef2) >> 8;
    // Nibbles 8..15 stand for negative multiples: 15 gives -1 and 8 gives -8.
    int signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
    int64_t sample = std::clamp<int64_t>(predicted + signed_nibble * step, -32768, 32767);
    s.sample2 = s.sample1;
    s.sample1 = sample;
    return static_cast<int16_t>(sample);
}

int16_t s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

} // namespace

bool decode_adpcm_block(std::span<const uint8_t> block, int channels, const AdpcmParams& params,
                        std::span<int16_t> out) {
    const int per_block = params.samples_per_block;
    std::fill(out.begin(), out.end(), int16_t{0});
    const size_t header = 7 * static_cast<size_t>(channels);
    // The header takes 7 bytes per channel: a predictor byte, then the 16-bit step, the newer
    // sample and the older sample.
    if (block.size() < header || out.size() < static_cast<size_t>(per_block) * channels) return false;
    // The table holds coefficient pairs, so its number of predictors is half its length.
    const int coefficient_count = static_cast<int>(params.coefficients.size() / 2);
    ChannelState state[2];
    const uint8_t* p = block.data();
    for (int c = 0; c < channels; ++c) {
        int predictor = p[c];
        // A predictor index past the table fails the block, and out stays zeroed.
        if (predictor >= coefficient_count) return false;
        state[c].coef1 = params.coefficients[2 * predictor];
        state[c].coef2 = params.coefficients[2 * predictor + 1];
    }
    p += channels;
    for (int c = 0; c < channels; ++c) state[c].delta = s16(p + 2 * c);
    p += 2 * channels;
    for (int c = 0; c < channels; ++c) state[c].sample1 = s16(p + 2 * c);
    p += 2 * channels;
    for (int c = 0; c < channels; ++c) state[c].sample2 = s16(p + 2 * c);
    p += 2 * channels;
    // The header's two samples come first, the older one first.
    for (int c = 0; c < channels; ++c) {
        out[c] = static_cast<int16_t>(state[c].sample2);
        // With samples_per_block of 1, only the older header sample fits.
        if (per_block > 1) out[channels + c] = static_cast<int16_t>(state[c].sample1);
    }
    // Then nibbles, high one first; in stereo they alternate left, right.
    size_t index = 2 * static_cast<size_t>(channels);
    const size_t total = static_cast<size_t>(per_block) * channels;
    const uint8_t* end = block.data() + block.size();
    int channel = 0;
    // Decoding stops at the end of the block or when samples_per_block frames are filled,
    // whichever comes first.
    for (; p < end && index < total; ++p) {
        for (int shift = 4; shift >= 0 && index < total; shift -= 4) {
            out[index++] = decode_nibble(state[channel], (*p >> shift) & 0x0F);
            channel = channels == 2 ? channel ^ 1 : 0;
        }
    }
    return true;
}

} // namespace tavrin
