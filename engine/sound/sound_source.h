// Decoded sound: a source turns a file into PCM in its output format, piece by piece. Sources of
// WAV files (PCM, Microsoft ADPCM, and silence for the formats that cannot be played) and of Ogg
// Vorbis files. The looping, second-file and replacement logic belongs to the stream; a source
// only reads to its end and rewinds.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sound/byte_source.h"
#include "sound/pcm_format.h"
#include "sound/wav_file.h"

namespace tavrin {

// Bytes of output a stream writes per refill (0.4 s at 44,100 Hz, 16-bit stereo).
inline constexpr uint32_t kOutputChunk = 70560;
// Bytes of compressed (ADPCM) input read per refill.
inline constexpr uint32_t kCompressedReadChunk = 17640;

class SoundSource {
public:
    virtual ~SoundSource() = default;
    const PcmFormat& format() const { return format_; }
    // Bytes of output per refill, whole frames.
    uint32_t chunk_bytes() const { return chunk_; }
    // Writes up to `max` bytes of whole output frames; 0 at the end of the data.
    virtual size_t read(uint8_t* out, size_t max) = 0;
    // True once every sample has been read (read then returns 0 for good, until a rewind).
    virtual bool at_end() const = 0;
    // Back to the first sample; false when that fails (the data then stays at its end).
    virtual bool rewind() = 0;
    // True when the last end came from a read or decoding error rather than the data's end.
    bool failed() const { return failed_; }

protected:
    PcmFormat format_;
    uint32_t chunk_ = kOutputChunk;
    bool failed_ = false;
};

// A WAV file by its name: PCM, ADPCM, or silence for a format that cannot be played (with the
// data's length where it can be worked out, none where the format is broken). Null when the
// file is not a WAV file at all.
std::unique_ptr<SoundSource> open_wav_source(std::unique_ptr<ByteSource> file);
// An Ogg Vorbis file; null when it is not one (or has no audio that can be played).
std::unique_ptr<SoundSource> open_ogg_source(std::unique_ptr<ByteSource> file);
// By the name: ".wav" in the name means WAV, else ".ogg" means Ogg Vorbis.
std::unique_ptr<SoundSource> open_sound_source(std::string_view lower_name, std::unique_ptr<ByteSource> file);

// Silence in a given format, for `frames` frames.
class SilentSource : public SoundSource {
public:
    SilentSource(PcmFormat output, uint64_t frames, uint32_t chunk);
    size_t read(uint8_t* out, size_t max) override;
    bool at_end() const override { return position_ >= frames_; }
    bool rewind() override {
        position_ = 0;
        return true;
    }

private:
    uint64_t frames_;
    uint64_t position_ = 0;
};

} // namespace tavrin
