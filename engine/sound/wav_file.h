// WAV files: the RIFF header and the chunk walk that finds the format block and the sample data.
// Every size is checked against the file's length, so a damaged header can neither wrap a
// position nor send a reader past the end.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/pcm_format.h"

namespace tavrin {

class ByteSource;

struct WavInfo {
    PcmFormat format;                 // as the file's "fmt " chunk gives it
    std::vector<uint8_t> format_extra; // the bytes after the 16 basic ones (ADPCM coefficients)
    uint64_t data_offset = 0;          // first byte of the "data" chunk's contents
    uint32_t data_size = 0;            // rounded down to whole blocks, within the file
};

enum class WavStatus {
    Ok,         // format and data found
    NotWav,     // no RIFF/WAVE header, no "fmt " chunk before "data", or a read error
};

WavStatus parse_wav(ByteSource& file, WavInfo& info);

// The Microsoft ADPCM parameters of a format block (tag 2).
struct AdpcmParams {
    int samples_per_block = 0;
    std::vector<int16_t> coefficients; // pairs: coef1, coef2
};
// False when the format cannot be decoded: not 1 or 2 channels, a block too short for its header,
// no coefficient table.
bool adpcm_params(const WavInfo& info, AdpcmParams& params);

} // namespace tavrin
