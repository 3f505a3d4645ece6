/*
 * Runs the null audio device on the engine clock. open stores the pull callback and sizes a
 * one-block sample buffer. advance_to turns the milliseconds since its first call into a frame
 * target and pulls the missing frames in blocks, and close finishes the file. With a WAV path,
 * open writes a header with a zero data size. Each advance appends the pulled frames as
 * little-endian 16-bit samples and rewrites the header, so the file's data size matches consumed_
 * after every advance.
 */
#include "platform/audio_null.h"

#include <cerrno>
#include <cstring>

namespace tavrin {

namespace {

constexpr int kChannels = 2;
// Two channels of two-byte samples.
constexpr int kBytesPerFrame = 4;
// A canonical PCM WAV header: 12 bytes of RIFF chunk header, a 24-byte fmt chunk and the 8-byte
// data chunk header.
constexpr uint32_t kHeaderSize = 44;
// At most this many frames per pull, so a long jump of the clock needs no huge buffer.
constexpr int kBlockFrames = 4096;

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

bool NullAudioOutput::open(AudioPull pull) {
    pull_ = std::move(pull);
    block_.assign(static_cast<size_t>(kBlockFrames) * kChannels, 0);
    // The file is opened once; a later open keeps the same file. open returns true even when the
    // file cannot be created, and file_ok() reports that case.
    if (!wav_path_.empty() && !file_) {
        file_ = std::fopen(wav_path_.c_str(), "wb");
        if (!file_) {
            std::fprintf(stderr, "tavrin: cannot write %s: %s\n", wav_path_.c_str(), std::strerror(errno));
            file_ok_ = false;
        } else {
            write_header();
        }
    }
    return true;
}

void NullAudioOutput::write_header() {
    // The data size is clamped so that it and the RIFF size fit in 32 bits; at 176,400 bytes per
    // second that limit is reached after about 6.76 hours of sound.
    uint64_t data_bytes64 = consumed_ * kBytesPerFrame;
    uint32_t data_bytes = data_bytes64 > 0xFFFFFFFFull - kHeaderSize ? 0xFFFFFFFFu - kHeaderSize
                                                                      : static_cast<uint32_t>(data_bytes64);
    uint8_t h[kHeaderSize];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    put_u32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, kChannels);
    put_u32(h + 24, kRate);
    put_u32(h + 28, kRate * kBytesPerFrame);
    put_u16(h + 32, kBytesPerFrame);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
    // The header is rewritten in place and the position returned to the end, so the next samples
    // append; the flush leaves a complete file on disk after every advance.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, kHeaderSize, file_) != kHeaderSize ||
        std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) {
        if (file_ok_) std::fprintf(stderr, "tavrin: cannot write %s\n", wav_path_.c_str());
        file_ok_ = false;
    }
}

void NullAudioOutput::advance_to(uint32_t clock_ms) {
    if (!pull_) return;
    if (!started_) {
        started_ = true;
        start_ms_ = clock_ms;
    }
    // Unsigned subtraction keeps elapsed right across a wrap of the 32-bit clock; a clock behind
    // the start reads as negative and pulls nothing.
    uint32_t elapsed = clock_ms - start_ms_;
    if (static_cast<int32_t>(elapsed) < 0) return;
    // The target comes from the total elapsed time, so truncation does not add up over calls;
    // 1,500 ms gives 66,150 frames.
    uint64_t target = static_cast<uint64_t>(elapsed) * kRate / 1000;
    if (target <= consumed_) return;
    uint64_t left = target - consumed_;
    while (left > 0) {
        // With 10,000 frames left, the pulls are 4096, 4096 and 1808 frames.
        int n = static_cast<int>(left < kBlockFrames ? left : kBlockFrames);
        pull_(block_.data(), n);
        if (file_) {
            // Little-endian samples, whatever the machine.
            uint8_t bytes[kBlockFrames * kBytesPerFrame];
            for (int i = 0; i < n * kChannels; ++i) put_u16(bytes + 2 * i, static_cast<uint16_t>(block_[i]));
            if (std::fwrite(bytes, 1, static_cast<size_t>(n) * kBytesPerFrame, file_) !=
                static_cast<size_t>(n) * kBytesPerFrame) {
                if (file_ok_) std::fprintf(stderr, "tavrin: cannot write %s\n", wav_path_.c_str());
                file_ok_ = false;
            }
        }
        // Frames count as consumed even when writing them failed, so the device keeps pace with
        // the clock.
        consumed_ += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
    }
    if (file_) write_header();
}

void NullAudioOutput::close() {
    if (file_) {
        write_header();
        std::fclose(file_);
        file_ = nullptr;
    }
    // With pull_ cleared, a later advance_to returns at once; file_ is null by now, so a second
    // close does nothing.
    pull_ = nullptr;
}

} // namespace tavrin
