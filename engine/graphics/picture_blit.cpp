/*
 * Copies a rectangle of one page onto another, either plainly (8 or 32 bits, converting between
 * them) or blended through an 8-bit alpha page. Source and destination rows are indexed without
 * bounds checks, so src and (dx, dy) must already fit both pages, as clip_copy leaves them. Only
 * the alpha pages are checked against their own sizes.
 */
#include "graphics/picture_blit.h"

#include <cstring>

namespace tavrin {

namespace {

uint8_t alpha_at(const Page& alpha, int32_t x, int32_t y) {
    // Outside the alpha page the value is 0, so those pixels are copied whole.
    return x < alpha.width && y < alpha.height ? alpha.row(y)[x] : 0;
}

} // namespace

void blit_plain(const Page& source, const Rect& src, Page& dest, int32_t dx, int32_t dy) {
    for (int32_t r = 0; r < src.h; ++r) {
        const uint8_t* s = source.row(src.y + r);
        uint8_t* d = dest.row(dy + r);
        if (source.bits_per_pixel == 8 && dest.bits_per_pixel == 8) {
            // memmove keeps a copy within the same page correct when the rows overlap.
            std::memmove(d + dx, s + src.x, static_cast<size_t>(src.w));
        } else if (source.bits_per_pixel == 32 && dest.bits_per_pixel == 32) {
            std::memmove(d + size_t(dx) * 4, s + size_t(src.x) * 4, static_cast<size_t>(src.w) * 4);
        } else if (source.bits_per_pixel == 8 && dest.bits_per_pixel == 32) {
            for (int32_t x = 0; x < src.w; ++x) {
                const uint8_t* pal = &source.palette[size_t(s[src.x + x]) * 4];
                uint8_t* p = d + size_t(dx + x) * 4;
                p[0] = pal[0];
                p[1] = pal[1];
                p[2] = pal[2];
            }
        } else if (source.bits_per_pixel == 32 && dest.bits_per_pixel == 8) {
            // Byte 2 of each 32-bit pixel, the red one, becomes the 8-bit value. Any other depth
            // pair, 24 bits included, leaves the destination unchanged.
            for (int32_t x = 0; x < src.w; ++x) d[dx + x] = s[size_t(src.x + x) * 4 + 2];
        }
    }
}

void blit_alpha_keyed(const Page& source, const Page& alpha, const Rect& src, Page& dest, int32_t dx, int32_t dy,
                      Page* dest_alpha) {
    if (dest.bits_per_pixel != 32) return;
    for (int32_t r = 0; r < src.h; ++r) {
        const int32_t sy = src.y + r;
        const uint8_t* s = source.row(sy);
        uint8_t* d = dest.row(dy + r) + size_t(dx) * 4;
        for (int32_t x = 0; x < src.w; ++x, d += 4) {
            const uint32_t a = alpha_at(alpha, src.x + x, sy);
            if (source.bits_per_pixel == 32) {
                // 255 keeps the destination, 0 copies all four bytes, else c = a + 1.
                const uint8_t* p = s + size_t(src.x + x) * 4;
                if (a == 255) continue;
                if (a == 0) {
                    std::memcpy(d, p, 4);
                    continue;
                }
                const uint32_t c = a + 1;
                // The weights c and 257 - c always add up to 257, so the result stays within 0 to
                // 255. Example: a = 128, d = 200 and p = 0 give (200 * 129) >> 8 = 100.
                for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>((d[i] * c + p[i] * (257 - c)) >> 8);
            } else {
                // Paletted source: 254 and above keep, 1 and below copy the entry, else b = a + 1.
                const uint8_t* pal = &source.palette[size_t(s[src.x + x]) * 4];
                if (a >= 254) continue;
                if (a <= 1) {
                    d[0] = pal[0];
                    d[1] = pal[1];
                    d[2] = pal[2];
                    d[3] = 0;
                    continue;
                }
                const uint32_t b = a + 1;
                // Example: a = 100 gives b = 101, so a palette value gets weight 156 and the
                // destination value weight 101. The fourth byte keeps its old value.
                for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((pal[i] * (257 - b) + b * d[i]) >> 8);
            }
        }
        if (dest_alpha && dest_alpha->bits_per_pixel == 8 && dy + r < dest_alpha->height) {
            uint8_t* da = dest_alpha->row(dy + r);
            for (int32_t x = 0; x < src.w && dx + x < dest_alpha->width; ++x) {
                const uint32_t sa = alpha_at(alpha, src.x + x, sy);
                // Example: sa = 255 gives da * 256 >> 8, which leaves da unchanged. sa = 0 gives
                // da >> 8, which is 0 (opaque). The destination thus becomes opaque where the
                // source was drawn.
                da[dx + x] = static_cast<uint8_t>((da[dx + x] * (sa + 1)) >> 8);
            }
        }
    }
}

} // namespace tavrin
