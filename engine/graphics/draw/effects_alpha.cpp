// Alpha tables (grey rule pictures turned into transparency through a 256-entry table) and the
// outline copy driven by a per-level instruction table.
#include <algorithm>
#include <cstring>
#include <optional>

#include "graphics/draw/effect_kernels.h"
#include "graphics/draw/effect_pages.h"
#include "graphics/draw/effects.h"
#include "graphics/draw/page_ops.h"

namespace tavrin::draw {

// Reads each source byte as an index and writes table[byte] to the destination, over the area both
// pages share from (0, 0): pages of 100 x 50 and 80 x 60 give an 80 x 50 rectangle.
Rect apply_alpha_table(const Page& source, Page& dest, const AlphaTable& table) {
    if (source.bits_per_pixel != 8 || dest.bits_per_pixel != 8) return {};
    const Rect r{0, 0, std::min(source.width, dest.width), std::min(source.height, dest.height)};
    // Empty when either page has no width or no height.
    if (r.empty()) return {};
    const EffectKernels& k = select_effect_kernels();
    // Element by element, so one page on both sides is fine.
    for (int32_t y = 0; y < r.h; ++y) k.lookup_8(dest.row(y), source.row(y), static_cast<size_t>(r.w), table.bytes);
    return r;
}

Rect alpha_tabled_copy(const Page& source, const Page& rule, Rect src, Page& dest, Page* dest_alpha, int32_t dx,
                       int32_t dy, const AlphaTable& table) {
    // Only the rule's format is checked here.
    if (rule.bits_per_pixel != 8) return {};
    // The rule turned into transparency on a page of its own, used as the source's alpha page for
    // one alpha-keyed copy; the source's own alpha link is never touched.
    Page alpha = scratch_page(rule.width, rule.height, 8);
    const EffectKernels& k = select_effect_kernels();
    // The whole rule page is converted, not just `src`, because the keyed copy reads it at source
    // coordinates.
    for (int32_t y = 0; y < rule.height; ++y) k.lookup_8(alpha.row(y), rule.row(y), static_cast<size_t>(rule.width), table.bytes);
    return alpha_keyed_copy(source, alpha, src, dest, dest_alpha, dx, dy, 0);
}

Rect outline_copy(const Page& source, const Page* source_alpha, Page& dest, Page* dest_alpha,
                  const Page& instructions, int32_t dx, int32_t dy, const uint32_t (&table)[256]) {
    if (source.bits_per_pixel != 32 || dest.bits_per_pixel != 32 || instructions.bits_per_pixel != 8) return {};
    // Instructions are read at source coordinates, so the source is cut to the part the
    // instruction page covers.
    Rect src{0, 0, std::min(source.width, instructions.width), std::min(source.height, instructions.height)};
    if (!clip_copy(source, src, dest, dx, dy)) return {};
    // Alpha steps need both alpha pages; each is read or written only where it has bytes.
    const bool alpha = source_alpha && dest_alpha && source_alpha->bits_per_pixel == 8 && dest_alpha->bits_per_pixel == 8;
    // When a page is both read and written, reads go to a snapshot taken before any pixel changes.
    std::optional<Page> copy, alpha_copy;
    const Page* from = &source;
    const Page* from_alpha = alpha ? source_alpha : nullptr;
    if (&source == &dest) from = &copy.emplace(page_copy(source));
    if (from_alpha && from_alpha == dest_alpha) from_alpha = &alpha_copy.emplace(page_copy(*source_alpha));
    // Positions beyond a smaller source alpha page read as 0, opaque.
    auto source_alpha_at = [&](int32_t x, int32_t y) -> int {
        return x < from_alpha->width && y < from_alpha->height ? from_alpha->row(y)[x] : 0;
    };
    for (int32_t j = 0; j < src.h; ++j) {
        const int32_t sy = src.y + j, ty = dy + j;
        const uint8_t* code_row = instructions.row(sy);
        for (int32_t i = 0; i < src.w; ++i) {
            const int32_t sx = src.x + i, tx = dx + i;
            const uint32_t entry = table[code_row[sx]];
            const uint8_t e[3] = {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry >> 16)};
            // The top byte of the entry is the code h. Its low four bits give a weight u (0..15),
            // and bits 4 and 5 (v) choose the operation. For example, h = 37 gives u = 5 and v =
            // 32.
            const int h = static_cast<int>(entry >> 24), u = h & 15, v = h & 48;
            const uint8_t* s = from->row(sy) + 4 * static_cast<size_t>(sx);
            uint8_t* d = dest.row(ty) + 4 * static_cast<size_t>(tx);
            uint8_t* da = alpha && tx < dest_alpha->width && ty < dest_alpha->height ? dest_alpha->row(ty) + tx : nullptr;
            // Codes run in bands: 0 copies, 1..63 act on the source colour, 64..127 on the
            // destination colour, 128..191 paint the table colour. Codes above 191 leave the pixel
            // alone.
            if (h == 0) {
                std::memcpy(d, s, 4);
                if (da) *da = static_cast<uint8_t>(source_alpha_at(sx, sy));
            } else if (h <= 63) {
                if (v == 48) continue;
                for (int k = 0; k < 3; ++k) {
                    // With v 0, the destination is weighted u/15 against the source. For u = 5, d
                    // = 30 and s = 150, the result is (150 + 1500) / 15 = 110. With v 16 the table
                    // colour is added to the source, and with v 32 it is subtracted, both
                    // saturating.
                    if (v == 0) d[k] = static_cast<uint8_t>((d[k] * u + s[k] * (15 - u)) / 15);
                    else if (v == 16) d[k] = static_cast<uint8_t>(std::min(255, e[k] + s[k]));
                    else d[k] = static_cast<uint8_t>(std::max(0, s[k] - e[k]));
                }
                if (da) *da = static_cast<uint8_t>(source_alpha_at(sx, sy));
            } else if (h <= 127) {
                // Destination alpha is left as it was. With v 0 or 48 the colour also stays.
                for (int k = 0; k < 3; ++k) {
                    if (v == 16) d[k] = static_cast<uint8_t>(std::min(255, d[k] + e[k]));
                    else if (v == 32) d[k] = static_cast<uint8_t>(std::max(0, d[k] - e[k]));
                }
            } else if (h <= 191) {
                d[0] = e[0], d[1] = e[1], d[2] = e[2];
                if (!da) continue;
                const int sa = source_alpha_at(sx, sy);
                // Code 128 multiplies the alphas, so 255 and 255 give 254. Other codes keep the
                // smallest of the destination alpha, the source alpha and u * 17 (15 gives 255).
                if (h == 128) *da = static_cast<uint8_t>((*da * sa) >> 8);
                else *da = static_cast<uint8_t>(std::min({static_cast<int>(*da), sa, u * 17}));
            }
        }
    }
    // The whole clipped rectangle is reported, including pixels that some codes left unchanged.
    return Rect{dx, dy, src.w, src.h};
}

} // namespace tavrin::draw
