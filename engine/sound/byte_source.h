// Where a sound's bytes come from: a resource found through the mount list (a loose file or an
// archive entry) or, for tests and fuzzing, memory. Reads are by absolute offset within the
// sound, so a reader needs no position of its own.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_ptr.h"

namespace tavrin {

class Resources;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes at offset; returns how many were read (short at the end or on error).
    virtual size_t read_at(uint64_t offset, void* dst, size_t n) = 0;
    virtual uint64_t size() const = 0;
};

class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemoryByteSource(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    size_t read_at(uint64_t offset, void* dst, size_t n) override {
        if (offset >= bytes_.size()) return 0;
        size_t got = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
        std::memcpy(dst, bytes_.data() + offset, got);
        return got;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// A resource of the mount list. WAV data is read by opening the resource for each read and
// closing it again (archives need no stream handle of their own); hold_open keeps one handle for
// decoders that read small pieces often (Ogg Vorbis).
class ResourceByteSource : public ByteSource {
public:
    ResourceByteSource(Resources& resources, std::string name, bool hold_open);
    size_t read_at(uint64_t offset, void* dst, size_t n) override;
    uint64_t size() const override { return size_; }
    bool found() const { return found_; }

private:
    Resources& resources_;
    std::string name_;
    uint64_t size_ = 0;
    bool found_ = false;
    bool hold_open_;
    FilePtr held_;
    long held_base_ = 0;
};

} // namespace tavrin
