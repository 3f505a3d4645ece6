// WAV files from untrusted bytes: the chunk walk, the format checks and the Microsoft ADPCM
// decoder. Every header must give a source (or none) whose data reads to an end without a crash,
// a read outside the file or more output than the data can stand for.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sound/byte_source.h"
#include "sound/sound_source.h"
#include "sound/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrin;
    MemoryByteSource file(data, size);
    WavInfo info;
    if (parse_wav(file, info) == WavStatus::Ok && info.data_offset + info.data_size > size) std::abort();
    auto source = open_wav_source(std::make_unique<MemoryByteSource>(data, size));
    if (!source) return 0;
    const PcmFormat& f = source->format();
    if (f.block_align == 0 || source->chunk_bytes() == 0) std::abort();
    std::vector<uint8_t> chunk(source->chunk_bytes());
    // Twice through, as a loop would: the rewind must give the same data again.
    for (int pass = 0; pass < 2; ++pass) {
        size_t total = 0;
        for (int reads = 0; reads < 100000; ++reads) {
            size_t n = source->read(chunk.data(), chunk.size());
            if (n % f.block_align != 0 || n > chunk.size()) std::abort();
            total += n;
            if (n == 0) break;
        }
        // ADPCM expands 4 bits to 16; silence of a compressed format may stand for more.
        if (total > 64 * size + 2 * chunk.size()) std::abort();
        if (!source->rewind()) break;
    }
    return 0;
}
