/*
 * Encodes and decodes a save slot. The layout is a fixed-size head at known offsets, then an
 * optional thumbnail of 4 bytes per pixel, the call frames, three runs of value records and the
 * object pool. The head holds the magic, the comment, the counts, the sound state and the message
 * block. decode_save checks the magic and bounds each count before reading past the head. It
 * requires the total to equal the file length, then checks every record against the pool with
 * PoolReader before returning. has_save_magic and save_comment_of read only the head.
 */
#include "save/save_file.h"

#include <algorithm>
#include <cstring>

#include "save/byte_io.h"
#include "save/object_pool.h"

namespace tavrin {

using namespace save_format;
using save_io::get32;
using save_io::get_text;
using save_io::put32;
using save_io::put_text;
using save_io::set32;

namespace {

// Writes into a head that is already sized, through put_text and set32, so out must hold at least
// kFixedSize bytes.
void put_sound(std::string& out, const SoundSaveState& s) {
    put_text(out, kMusicNameOffset, s.music_name, kMusicNameSize);
    put_text(out, kMusicSecondOffset, s.music_second, kMusicNameSize);
    for (size_t i = 0; i < s.effects.size(); ++i) {
        const SoundSaveState::Effect& e = s.effects[i];
        // Each loop channel takes two name fields, name then second, so channel 1 starts at
        // kLoopChannelsOffset + 2 * kLoopNameSize.
        size_t at = kLoopChannelsOffset + i * 2 * kLoopNameSize;
        // An unsaved channel keeps zero name fields, which get_sound reads back as not saved. The
        // volume is written either way.
        if (e.saved) {
            put_text(out, at, e.name, kLoopNameSize);
            put_text(out, at + kLoopNameSize, e.second, kLoopNameSize);
        }
        set32(out, kEffectVolumesOffset + 4 * i, static_cast<uint32_t>(e.volume));
    }
    set32(out, kMusicVolumeOffset, static_cast<uint32_t>(s.music_volume));
    set32(out, kMusicLoopOffset, static_cast<uint32_t>(s.music_loop));
    set32(out, kVoiceVolumeOffset, static_cast<uint32_t>(s.voice_volume));
}

SoundSaveState get_sound(std::string_view in) {
    SoundSaveState s;
    s.music_name = get_text(in, kMusicNameOffset, kMusicNameSize);
    s.music_second = get_text(in, kMusicSecondOffset, kMusicNameSize);
    for (size_t i = 0; i < s.effects.size(); ++i) {
        SoundSaveState::Effect& e = s.effects[i];
        size_t at = kLoopChannelsOffset + i * 2 * kLoopNameSize;
        e.name = get_text(in, at, kLoopNameSize);
        e.second = get_text(in, at + kLoopNameSize, kLoopNameSize);
        // saved is derived only from a non-empty name.
        e.saved = !e.name.empty();
        e.volume = static_cast<int32_t>(get32(in, kEffectVolumesOffset + 4 * i));
    }
    s.music_volume = static_cast<int32_t>(get32(in, kMusicVolumeOffset));
    s.music_loop = static_cast<int32_t>(get32(in, kMusicLoopOffset));
    s.voice_volume = static_cast<int32_t>(get32(in, kVoiceVolumeOffset));
    return s;
}

} // namespace

std::string encode_save(const Snapshot& snap, const Thumbnail& thumbnail) {
    // The head starts zero-filled, so every field left unwritten reads as zero.
    std::string out(kFixedSize, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    put_text(out, kCommentOffset, snap.comment, kCommentSize);
    // The thumbnail is used only when it holds exactly width * height * 4 bytes. Otherwise both
    // sides are stored as 0 and no pixels follow.
    bool has_thumbnail = !thumbnail.empty() &&
                         thumbnail.pixels.size() == static_cast<size_t>(thumbnail.width) * static_cast<size_t>(thumbnail.height) * 4;
    // Stores the index of the innermost frame, not the count: one frame is stored as 0.
    set32(out, kInnermostFrameOffset, static_cast<uint32_t>(snap.frames.size() - 1));
    set32(out, kThumbWidthOffset, has_thumbnail ? static_cast<uint32_t>(thumbnail.width) : 0);
    set32(out, kThumbHeightOffset, has_thumbnail ? static_cast<uint32_t>(thumbnail.height) : 0);
    set32(out, kGlobalCountOffset, static_cast<uint32_t>(snap.globals.size()));
    set32(out, kThreadVarCountOffset, static_cast<uint32_t>(snap.thread_vars.size()));
    set32(out, kStackCountOffset, static_cast<uint32_t>(snap.stack.size()));
    set32(out, kPoolSizeOffset, static_cast<uint32_t>(snap.pool.size()));
    put_sound(out, snap.sound);
    set32(out, kMessageOpenOffset, static_cast<uint32_t>(snap.message_open));
    // A message block longer than its field is cut, and a shorter one leaves zeros after it.
    std::memcpy(out.data() + kMessageBlockOffset, snap.message_block.data(),
                std::min(snap.message_block.size(), kMessageBlockSize));

    if (has_thumbnail) out.append(reinterpret_cast<const char*>(thumbnail.pixels.data()), thumbnail.pixels.size());
    // Each frame is a 128-byte name field, five words and five positions, laid out as decode_save
    // reads them back.
    for (const SavedFrame& f : snap.frames) {
        size_t at = out.size();
        out.append(kFrameNameSize, '\0');
        put_text(out, at, f.object, kFrameNameSize);
        put32(out, f.ip);
        put32(out, static_cast<uint32_t>(f.base));
        put32(out, static_cast<uint32_t>(f.top));
        put32(out, static_cast<uint32_t>(f.discard));
        put32(out, static_cast<uint32_t>(f.line));
        for (uint32_t p : f.positions) put32(out, p);
    }
    // The record runs follow in the order of the head's counts: globals, thread variables, stack,
    // then the pool.
    put_value_records(out, snap.globals);
    put_value_records(out, snap.thread_vars);
    put_value_records(out, snap.stack);
    out += snap.pool;
    return out;
}

bool has_save_magic(std::string_view bytes) {
    return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

std::string save_comment_of(std::string_view bytes) {
    if (bytes.size() < kCommentOffset + kCommentSize) return {};
    // Only the first kCommentSize - 1 bytes are read, so the comment ends there even when the
    // field holds no zero.
    return get_text(bytes, kCommentOffset, kCommentSize - 1);
}

std::optional<SaveFile> decode_save(std::string_view in) {
    if (in.size() < kFixedSize || !has_save_magic(in)) return std::nullopt;
    SaveFile file;
    Snapshot& snap = file.snapshot;
    uint32_t innermost = get32(in, kInnermostFrameOffset);
    uint32_t width = get32(in, kThumbWidthOffset), height = get32(in, kThumbHeightOffset);
    uint32_t globals = get32(in, kGlobalCountOffset), thread_vars = get32(in, kThreadVarCountOffset);
    uint32_t stack = get32(in, kStackCountOffset), pool = get32(in, kPoolSizeOffset);
    // The stored index must be below kMaxFrames, so at most kMaxFrames frames are read.
    if (innermost >= kMaxFrames) return std::nullopt;
    // A zero width means no thumbnail, whatever the height. A non-zero width needs a height from 1
    // up to the limit.
    if (width != 0 && (width > kMaxThumbnailSide || height > kMaxThumbnailSide || height == 0)) return std::nullopt;

    // Every count against the file's length before anything is read (64-bit sums cannot wrap).
    uint64_t thumbnail_bytes = width != 0 ? uint64_t{width} * height * 4 : 0;
    // For example, a 2x2 thumbnail, one frame, 3 globals, 1 stack record and a 15-byte pool give
    // kFixedSize + 16 + kFrameSize + 4 * kRecordSize + 15.
    uint64_t expected = kFixedSize + thumbnail_bytes + (uint64_t{innermost} + 1) * kFrameSize +
                        (uint64_t{globals} + thread_vars + stack) * kRecordSize + pool;
    // The length must match exactly, and there must be at least one stack record.
    if (expected != in.size() || stack == 0) return std::nullopt;

    snap.comment = get_text(in, kCommentOffset, kCommentSize - 1);
    snap.sound = get_sound(in);
    snap.message_open = static_cast<int32_t>(get32(in, kMessageOpenOffset));
    // The message block runs from its offset to the end of the head.
    snap.message_block.assign(in.begin() + kMessageBlockOffset, in.begin() + kFixedSize);

    size_t at = kFixedSize;
    if (width != 0) {
        file.thumbnail.width = static_cast<int32_t>(width);
        file.thumbnail.height = static_cast<int32_t>(height);
        file.thumbnail.pixels.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                                     in.begin() + static_cast<std::ptrdiff_t>(at + thumbnail_bytes));
        at += thumbnail_bytes;
    }
    for (uint32_t i = 0; i <= innermost; ++i, at += kFrameSize) {
        SavedFrame f;
        bool terminated = false;
        f.object = get_text(in, at, kFrameNameSize, &terminated);
        // A frame name with no zero in its 128 bytes rejects the whole file.
        if (!terminated) return std::nullopt;
        f.ip = get32(in, at + 128);
        f.base = static_cast<int32_t>(get32(in, at + 132));
        f.top = static_cast<int32_t>(get32(in, at + 136));
        f.discard = static_cast<int32_t>(get32(in, at + 140));
        f.line = static_cast<int32_t>(get32(in, at + 144));
        // The positions start at 148, after the name field and the five words.
        for (uint32_t k = 0; k < 5; ++k) f.positions[k] = get32(in, at + 148 + 4 * k);
        snap.frames.push_back(std::move(f));
    }
    snap.globals = get_value_records(in, at, globals);
    at += size_t{globals} * kRecordSize;
    snap.thread_vars = get_value_records(in, at, thread_vars);
    at += size_t{thread_vars} * kRecordSize;
    snap.stack = get_value_records(in, at, stack);
    at += size_t{stack} * kRecordSize;
    // The pool is copied into the snapshot, and the reader below views that copy.
    snap.pool.assign(in.substr(at, pool));

    PoolReader reader(snap.pool);
    // Every record in all three runs must pass check before the file is returned; building the
    // heap objects is left to the caller.
    for (const std::vector<Value>* records : {&snap.globals, &snap.thread_vars, &snap.stack})
        for (const Value& v : *records)
            if (!reader.check(v)) return std::nullopt;
    return file;
}

} // namespace tavrin
