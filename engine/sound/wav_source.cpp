// WAV sources: PCM data copied as it is, Microsoft ADPCM decoded block by block, and silence for
// everything else. Each read opens the file afresh (through the ByteSource).
#include <algorithm>
#include <cstring>

#include "sound/ms_adpcm.h"
#include "sound/sound_source.h"

namespace tavrin {

namespace {

// 8-bit PCM samples are unsigned, so their midpoint 128 is silence; for every other width this
// returns 0.
uint8_t silence_byte(const PcmFormat& f) { return f.bits == 8 ? 128 : 0; }

// Hands out the "data" chunk's bytes unchanged, in whole blocks only; position_ counts bytes
// already read from the start of the chunk's contents.
class WavPcmSource : public SoundSource {
public:
    WavPcmSource(std::unique_ptr<ByteSource> file, const WavInfo& info) : file_(std::move(file)), info_(info) {
        format_ = info.format;
        // The output chunk is rounded down to whole blocks so that a chunk never splits a frame;
        // for example, 1000 with a block_align of 6 gives 996.
        chunk_ = kOutputChunk - kOutputChunk % format_.block_align;
    }
    size_t read(uint8_t* out, size_t max) override {
        const uint32_t align = format_.block_align;
        // position_ never exceeds data_size, so this subtraction cannot wrap. The result is then
        // cut to whole frames; for example, max 1001 with align 4 gives 1000.
        size_t n = std::min<uint64_t>(max, info_.data_size - position_);
        n -= n % align;
        if (n == 0) return 0;
        size_t got = file_->read_at(info_.data_offset + position_, out, n);
        got -= got % align;
        // After a short read, position_ jumps to the end, so at_end() turns true and later reads
        // return 0.
        if (got < n) {
            failed_ = true; // a short read: the rest is the end
            position_ = info_.data_size;
        } else {
            position_ += static_cast<uint32_t>(got);
        }
        return got;
    }
    bool at_end() const override { return position_ >= info_.data_size; }
    // Each read goes to an absolute offset through read_at, so a rewind only resets the counters
    // and always succeeds.
    bool rewind() override {
        position_ = 0;
        failed_ = false;
        return true;
    }

private:
    std::unique_ptr<ByteSource> file_;
    WavInfo info_;
    uint32_t position_ = 0;
};

// Decodes Microsoft ADPCM one compressed block at a time into 16-bit PCM with the file's channels
// and rate; position_ counts compressed bytes consumed.
class WavAdpcmSource : public SoundSource {
public:
    WavAdpcmSource(std::unique_ptr<ByteSource> file, const WavInfo& info, AdpcmParams params)
        : file_(std::move(file)), info_(info), params_(std::move(params)) {
        format_ = PcmFormat::pcm(info.format.channels, info.format.rate, 16);
        const uint32_t align = info.format.block_align;
        // Counts the whole compressed blocks that fit in kCompressedReadChunk, with at least one,
        // so a block larger than that chunk still gets read; for example, 1000 with align 256
        // gives 3 blocks, or 768 bytes.
        uint32_t blocks_per_chunk = std::max<uint32_t>(1, kCompressedReadChunk / align);
        read_chunk_ = blocks_per_chunk * align;
        // One decoded block is samples_per_block frames of the output frame size (2 bytes per
        // channel); for example, 500 samples in stereo give 2000 bytes.
        decoded_block_bytes_ = static_cast<uint32_t>(params_.samples_per_block) * format_.block_align;
        // Exactly what the chunk's blocks decode to.
        chunk_ = blocks_per_chunk * decoded_block_bytes_;
        block_.resize(align);
        samples_.resize(static_cast<size_t>(params_.samples_per_block) * format_.channels);
    }
    size_t read(uint8_t* out, size_t max) override {
        const uint32_t align = info_.format.block_align;
        size_t written = 0;
        // Decodes only while `out` has room for a whole decoded block and a whole compressed block
        // is left. A trailing partial block is never decoded, and a max below one decoded block
        // returns 0.
        while (max - written >= decoded_block_bytes_ && info_.data_size - position_ >= align) {
            size_t got = file_->read_at(info_.data_offset + position_, block_.data(), align);
            if (got < align) {
                failed_ = true;
                position_ = info_.data_size;
                break;
            }
            position_ += align;
            // A block that fails to decode sets failed_ but still counts as a full decoded block
            // of output.
            if (!decode_adpcm_block(block_, format_.channels, params_, samples_)) failed_ = true; // silence
            std::memcpy(out + written, samples_.data(), decoded_block_bytes_);
            written += decoded_block_bytes_;
        }
        return written;
    }
    // The source ends once less than one whole compressed block remains.
    bool at_end() const override { return info_.data_size - position_ < info_.format.block_align; }
    bool rewind() override {
        position_ = 0;
        failed_ = false;
        return true;
    }

private:
    std::unique_ptr<ByteSource> file_;
    WavInfo info_;
    AdpcmParams params_;
    uint32_t read_chunk_ = 0;
    uint32_t decoded_block_bytes_ = 0;
    uint32_t position_ = 0;
    std::vector<uint8_t> block_;
    std::vector<int16_t> samples_;
};

} // namespace

SilentSource::SilentSource(PcmFormat output, uint64_t frames, uint32_t chunk) : frames_(frames) {
    format_ = output;
    chunk_ = chunk;
}

size_t SilentSource::read(uint8_t* out, size_t max) {
    const uint32_t align = format_.block_align;
    // Gives whole frames only, limited by both max and the frames left; for example, max 1000 with
    // align 4 and 100 frames left writes 400 bytes.
    uint64_t frames = std::min<uint64_t>(max / align, frames_ - position_);
    std::memset(out, silence_byte(format_), frames * align);
    position_ += frames;
    return static_cast<size_t>(frames * align);
}

// Returns nullptr only when the header cannot be parsed. Otherwise it returns PCM, ADPCM, or
// silence, in that order of preference.
std::unique_ptr<SoundSource> open_wav_source(std::unique_ptr<ByteSource> file) {
    WavInfo info;
    if (parse_wav(*file, info) != WavStatus::Ok) return nullptr;
    const PcmFormat& f = info.format;
    if (f.tag == 1 && f.playable_pcm()) return std::make_unique<WavPcmSource>(std::move(file), info);
    AdpcmParams params;
    if (f.tag == 2 && f.rate > 0 && adpcm_params(info, params))
        return std::make_unique<WavAdpcmSource>(std::move(file), info, std::move(params));

    // Formats that cannot be played give silence, for as long as the data would have lasted
    // where that can be worked out (a block alignment of 0 or a rate of 0 gives none). The
    // output keeps the file's channels (one or two) and rate.
    uint16_t channels = f.channels >= 2 ? 2 : 1;
    // Rates outside 100 to 200000 fall back to 22050 for the output format. The output is 8-bit
    // only for 8-bit PCM input and 16-bit otherwise.
    uint32_t rate = f.rate >= 100 && f.rate <= 200000 ? f.rate : 22050;
    PcmFormat out = PcmFormat::pcm(channels, rate, f.tag == 1 && f.bits == 8 ? 8 : 16);
    uint64_t frames = 0;
    uint32_t chunk = kOutputChunk - kOutputChunk % out.block_align;
    if (f.block_align != 0 && f.rate != 0) {
        if (f.tag == 1) {
            // For example, a data_size of 1000 with a block_align of 4 gives 250 frames.
            frames = info.data_size / f.block_align; // one frame per block
        } else {
            // Compressed: each read chunk of input stands for an output chunk of silence.
            uint32_t read_chunk = std::max<uint32_t>(f.block_align, kCompressedReadChunk - kCompressedReadChunk % f.block_align);
            // The output chunk shrinks by four bytes for each byte that the read chunk falls short
            // of kCompressedReadChunk. When one block exceeds kCompressedReadChunk, the full
            // output chunk is kept instead.
            uint32_t out_chunk = kOutputChunk - 4 * (kCompressedReadChunk % f.block_align);
            if (f.block_align > kCompressedReadChunk) out_chunk = kOutputChunk;
            out_chunk -= out_chunk % out.block_align;
            // The product is formed in 64 bits so that it cannot overflow. For example, a
            // data_size of 2000, a read_chunk of 1000, an out_chunk of 4000 and 4-byte frames give
            // 2000 frames.
            frames = static_cast<uint64_t>(info.data_size) * out_chunk / read_chunk / out.block_align;
        }
    }
    return std::make_unique<SilentSource>(out, frames, chunk);
}

// Matches the extension anywhere in the name, case-sensitively, and checks WAV first; a name
// containing neither extension gives nullptr.
std::unique_ptr<SoundSource> open_sound_source(std::string_view lower_name, std::unique_ptr<ByteSource> file) {
    if (lower_name.find(".wav") != std::string_view::npos) return open_wav_source(std::move(file));
    if (lower_name.find(".ogg") != std::string_view::npos) return open_ogg_source(std::move(file));
    return nullptr;
}

} // namespace tavrin
