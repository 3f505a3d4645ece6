/*
 * Serves a resource's bytes by absolute offset. The resource's existence and size are read once,
 * at construction. Each read either opens the resource anew or, with hold_open, reuses the first
 * handle it opened together with that handle's starting position.
 */
#include "sound/byte_source.h"

#include "resource/resources.h"

namespace tavrin {

ResourceByteSource::ResourceByteSource(Resources& resources, std::string name, bool hold_open)
    : resources_(resources), name_(std::move(name)), hold_open_(hold_open) {
    found_ = resources_.exists(name_);
    size_ = found_ ? resources_.size(name_) : 0;
}

size_t ResourceByteSource::read_at(uint64_t offset, void* dst, size_t n) {
    // A missing resource or an offset at or past the end reads nothing, and a read is cut at the
    // recorded size.
    if (!found_ || offset >= size_) return 0;
    if (n > size_ - offset) n = static_cast<size_t>(size_ - offset); // an archive entry ends here
    FilePtr opened;
    std::FILE* f = nullptr;
    long base = 0;
    if (hold_open_ && held_) {
        f = held_.get();
        base = held_base_;
    } else {
        opened = resources_.open(name_);
        if (!opened) return 0;
        f = opened.get();
        // The stream position right after open is where the resource starts, which for an archive
        // entry lies inside the archive, so every seek adds it to the offset.
        base = std::ftell(f);
        if (base < 0) return 0;
        if (hold_open_) {
            held_ = std::move(opened);
            held_base_ = base;
        }
    }
    if (std::fseek(f, base + static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(dst, 1, n, f);
}

} // namespace tavrin
