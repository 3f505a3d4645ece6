#include "sound/wav_file.h"

#include <cstring>

#include "sound/byte_source.h"

namespace tavrin {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Format blocks are small; anything beyond this is not read.
constexpr uint32_t kMaxFormatBlock = 1024;

} // namespace

WavStatus parse_wav(ByteSource& file, WavInfo& info) {
    info = WavInfo{};
    const uint64_t length = file.size();
    uint8_t header[12];
    if (file.read_at(0, header, 12) != 12) return WavStatus::NotWav;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return WavStatus::NotWav;

    bool have_format = false;
    uint64_t pos = 12;
    while (pos + 8 <= length) {
        uint8_t chunk[8];
        if (file.read_at(pos, chunk, 8) != 8) return WavStatus::NotWav;
        uint32_t size = le32(chunk + 4);
        uint64_t body = pos + 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return WavStatus::NotWav;
            info.data_offset = body;
            // A stated size past the end of the file counts only what is there.
            uint64_t available = length - body;
            uint32_t data = size > available ? static_cast<uint32_t>(available) : size;
            uint16_t align = info.format.block_align;
            info.data_size = align == 0 ? 0 : data - data % align;
            return WavStatus::Ok;
        }
        if (static_cast<uint64_t>(size) > length - body) return WavStatus::NotWav; // would run off the end
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return WavStatus::NotWav;
            uint32_t take = size > kMaxFormatBlock ? kMaxFormatBlock : size;
            std::vector<uint8_t> block(take);
            if (file.read_at(body, block.data(), take) != take) return WavStatus::NotWav;
            PcmFormat& f = info.format;
            f.tag = le16(&block[0]);
            f.channels = le16(&block[2]);
            f.rate = le32(&block[4]);
            f.avg_bytes = le32(&block[8]);
            f.block_align = le16(&block[12]);
            f.bits = le16(&block[14]);
            info.format_extra.assign(block.begin() + 16, block.end());
            have_format = true;
        }
        pos = body + size; // the stated size, as the chunk says; checked against the length above
    }
    return WavStatus::NotWav;
}

bool adpcm_params(const WavInfo& info, AdpcmParams& params) {
    const PcmFormat& f = info.format;
    params = AdpcmParams{};
    if (f.tag != 2 || (f.channels != 1 && f.channels != 2)) return false;
    int header = 7 * f.channels;
    if (f.block_align < header) return false;
    // Two samples come from the header, then two per byte of each channel.
    int most = (f.block_align - header) * 2 / f.channels + 2;
    const std::vector<uint8_t>& x = info.format_extra;
    // cbSize, samples per block, coefficient count, then the pairs.
    if (x.size() < 6) return false;
    int per_block = le16(&x[2]);
    int count = le16(&x[4]);
    if (count < 1 || x.size() < 6 + 4 * static_cast<size_t>(count)) return false;
    params.samples_per_block = per_block >= 2 && per_block <= most ? per_block : most;
    params.coefficients.resize(2 * static_cast<size_t>(count));
    for (int i = 0; i < 2 * count; ++i) params.coefficients[i] = static_cast<int16_t>(le16(&x[6 + 2 * i]));
    return true;
}

} // namespace tavrin
