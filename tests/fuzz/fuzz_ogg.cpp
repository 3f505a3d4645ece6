// Ogg Vorbis files from untrusted bytes through the libvorbisfile wrapper: a file that is not Ogg
// gives no source; one that ends early or is damaged decodes what it can, then ends.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sound/byte_source.h"
#include "sound/sound_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrin;
    auto source = open_ogg_source(std::make_unique<MemoryByteSource>(data, size));
    if (!source) return 0;
    const PcmFormat& f = source->format();
    if ((f.channels != 1 && f.channels != 2) || f.bits != 16 || f.rate == 0) std::abort();
    std::vector<uint8_t> chunk(source->chunk_bytes());
    for (int pass = 0; pass < 2; ++pass) {
        // A few seconds of output at most: enough to reach the end of any small damaged file.
        for (int reads = 0; reads < 64; ++reads) {
            size_t n = source->read(chunk.data(), chunk.size());
            if (n % f.block_align != 0 || n > chunk.size()) std::abort();
            if (n == 0) break;
        }
        if (!source->rewind()) break;
    }
    return 0;
}
