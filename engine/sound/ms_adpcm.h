// Microsoft ADPCM: decodes one block into 16-bit PCM frames with the coefficient table of the
// file's format block.
#pragma once
#include <cstdint>
#include <span>

#include "sound/wav_file.h"

namespace tavrin {

// Decodes `block` (one whole block of `channels` channels) into `out`, which holds
// samples_per_block x channels samples. False (and `out` zeroed) for a block whose header names a
// predictor outside the table.
bool decode_adpcm_block(std::span<const uint8_t> block, int channels, const AdpcmParams& params,
                        std::span<int16_t> out);

} // namespace tavrin
