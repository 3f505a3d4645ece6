// Ogg Vorbis through libvorbisfile, reading the file through its ByteSource. Output is 16-bit
// little-endian PCM with the file's channels (one or two) and rate.
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "sound/sound_source.h"

namespace tavrin {

namespace {

// What libvorbisfile's callbacks see: the file and a read position.
struct OggFile {
    std::unique_ptr<ByteSource> bytes;
    uint64_t position = 0;
};

size_t ogg_read(void* dst, size_t size, size_t count, void* data) {
    auto* f = static_cast<OggFile*>(data);
    if (size == 0 || count == 0) return 0;
    size_t got = f->bytes->read_at(f->position, dst, size * count);
    f->position += got;
    return got / size;
}

class OggSource : public SoundSource {
public:
    explicit OggSource(std::unique_ptr<ByteSource> bytes) { file_.bytes = std::move(bytes); }
    ~OggSource() override {
        if (open_) ov_clear(&vf_);
    }

    // The file is read as a stream, front to back: a seekable open looks for the last page
    // first and gives nothing at all for a file that ends early. A loop opens it again.
    bool open() {
        if (open_) {
            ov_clear(&vf_);
            open_ = false;
        }
        file_.position = 0;
        ov_callbacks callbacks{ogg_read, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&file_, &vf_, nullptr, 0, callbacks) != 0) return false;
        open_ = true;
        vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > 200000) return false;
        format_ = PcmFormat::pcm(static_cast<uint16_t>(info->channels), static_cast<uint32_t>(info->rate), 16);
        chunk_ = kOutputChunk - kOutputChunk % format_.block_align;
        return true;
    }

    size_t read(uint8_t* out, size_t max) override {
        const size_t align = format_.block_align;
        max -= max % align;
        size_t written = 0;
        while (written < max && !end_) {
            int section = 0;
            long got = ov_read(&vf_, reinterpret_cast<char*>(out + written), static_cast<int>(std::min<size_t>(max - written, 1 << 20)), 0, 2, 1, &section);
            if (got == OV_HOLE) continue; // a gap in the data: decoding goes on after it
            if (got < 0) {
                failed_ = true;
                end_ = true;
                break;
            }
            if (got == 0) {
                end_ = true;
                break;
            }
            // A chained file whose later part changes the format cannot go on in this stream.
            vorbis_info* info = ov_info(&vf_, section);
            if (!info || info->channels != format_.channels || static_cast<uint32_t>(info->rate) != format_.rate) {
                end_ = true;
                break;
            }
            written += static_cast<size_t>(got);
        }
        return written - written % align;
    }
    bool at_end() const override { return end_; }
    bool rewind() override {
        PcmFormat before = format_;
        failed_ = false;
        if (!open() || !(format_ == before)) {
            format_ = before;
            failed_ = true;
            end_ = true;
            return false;
        }
        end_ = false;
        return true;
    }

private:
    OggFile file_;
    OggVorbis_File vf_{};
    bool open_ = false;
    bool end_ = false;
};

} // namespace

std::unique_ptr<SoundSource> open_ogg_source(std::unique_ptr<ByteSource> file) {
    auto source = std::make_unique<OggSource>(std::move(file));
    if (!source->open()) return nullptr;
    return source;
}

} // namespace tavrin
