// The JPEG reader: a thin wrapper over libjpeg (API version 62). libjpeg's fatal errors leave by
// longjmp, so every libjpeg call stays in this file inside functions that own no C++ objects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrin {

// Where the rows go: `height` rows of `width` * 4 bytes (blue, green, red, 0), `stride` apart.
struct JpegTarget {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
};
using JpegTargetFn = JpegTarget (*)(void* context, uint32_t width, uint32_t height);

enum class JpegResult { Ok, Error, NoTarget };

// Decodes a whole JPEG file held in memory. Colour and grey pictures both come out as blue,
// green, red (a grey picture's value in all three) and a fourth byte of 0. Pictures wider or
// taller than `max_side` are errors.
JpegResult read_jpeg(std::span<const uint8_t> file, uint32_t max_side, JpegTargetFn target, void* context);

// Width and height from the headers.
bool read_jpeg_size(std::span<const uint8_t> file, uint32_t& width, uint32_t& height);

} // namespace tavrin
