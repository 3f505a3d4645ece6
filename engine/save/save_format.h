// The layout of a save slot file. All integers are 32-bit little-endian.
//
// Format log (keep it when the layout changes):
// - "TavrinSavV1.105": fixed block of 42336 bytes, thumbnail, frames, "@" records, "%" records of
//   the main thread, its value stack, object pool. Frame positions are offsets into the object's
//   own code, whatever form the interpreter runs the code in.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavrin::save_format {

inline constexpr char kMagic[16] = "TavrinSavV1.105";

inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kCommentOffset = 16;
inline constexpr size_t kCommentSize = 512;
inline constexpr size_t kInnermostFrameOffset = 528;
inline constexpr size_t kThumbWidthOffset = 532;
inline constexpr size_t kThumbHeightOffset = 536;
inline constexpr size_t kGlobalCountOffset = 540;
inline constexpr size_t kThreadVarCountOffset = 544;
inline constexpr size_t kStackCountOffset = 548;
inline constexpr size_t kPoolSizeOffset = 552;
inline constexpr size_t kMusicNameOffset = 556;
inline constexpr size_t kMusicSecondOffset = 812;
inline constexpr size_t kMusicNameSize = 256;
inline constexpr size_t kLoopChannelsOffset = 1068; // 4 x (128-byte name, 128-byte second name)
inline constexpr size_t kLoopNameSize = 128;
inline constexpr size_t kMusicVolumeOffset = 2092;
inline constexpr size_t kMusicLoopOffset = 2100;
inline constexpr size_t kVoiceVolumeOffset = 2124;
inline constexpr size_t kEffectVolumesOffset = 2228; // sound, sound2, sound3, sound4
inline constexpr size_t kMessageOpenOffset = 2332;
inline constexpr size_t kMessageBlockOffset = 2336;
inline constexpr size_t kMessageBlockSize = 40000;
inline constexpr size_t kFixedSize = 42336;
static_assert(kMessageBlockOffset + kMessageBlockSize == kFixedSize);

// Call frame record: object name (128 bytes), code position, base, top, discard, line, then the
// interrupt targets A, B, C, the block end and the return hook (0 = none).
inline constexpr size_t kFrameNameSize = 128;
inline constexpr size_t kFrameSize = 168;
inline constexpr size_t kRecordSize = 16;

// Frames a thread can hold; more in a file is damage.
inline constexpr uint32_t kMaxFrames = 256;
// Thumbnails wider or higher than this are damage.
inline constexpr uint32_t kMaxThumbnailSide = 4096;

} // namespace tavrin::save_format
