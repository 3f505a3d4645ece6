// pic_unpack draws pictures with its own plain and alpha-keyed copies; on pages whose alpha pages
// cover them they must give the same bytes as the drawing operations, whichever depths meet.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/draw/page_ops.h"
#include "graphics/picture_blit.h"

namespace tavrin {
namespace {

// Fills every pixel byte and every palette byte from the generator, so 8-bit and 32-bit pages
// start with arbitrary content and any byte the two paths treat differently shows in the
// comparison.
void noise(Page& p, std::mt19937& rng) {
    for (size_t i = 0; i < p.byte_size(); ++i) p.pixels()[i] = static_cast<uint8_t>(rng());
    for (auto& b : p.palette) b = static_cast<uint8_t>(rng());
}

std::vector<uint8_t> bytes(const Page& p) { return {p.pixels(), p.pixels() + p.byte_size()}; }

TEST(DrawBlitAgreement, PlainAndAlphaKeyedCopiesGiveTheSameBytes) {
    std::mt19937 rng(11);
    PageList pages;
    for (int source_bits : {8, 32})
        for (int dest_bits : {8, 32}) {
            Page& src = *pages.create(37, 9, source_bits);
            Page& alpha = *pages.create(37, 9, 8);
            noise(src, rng), noise(alpha, rng);
            Page& a = *pages.create(41, 11, dest_bits);
            Page& a_alpha = *pages.create(41, 11, 8);
            noise(a, rng), noise(a_alpha, rng);
            Page& b = *pages.create(41, 11, dest_bits);
            Page& b_alpha = *pages.create(41, 11, 8);
            // b and b_alpha become exact copies of a and a_alpha, palette included, so after one
            // path draws into a and the other into b the whole pages can be compared byte for
            // byte.
            std::memcpy(b.pixels(), a.pixels(), a.byte_size());
            std::memcpy(b_alpha.pixels(), a_alpha.pixels(), a_alpha.byte_size());
            b.palette = a.palette;

            Rect r{3, 1, 30, 8};
            int32_t dx = 5, dy = 2;
            // clip_copy must accept the rectangle on the 41x11 destination before blit_plain is
            // called; ASSERT ends the test if it refuses, since the blit is only meant for
            // rectangles that passed this check.
            ASSERT_TRUE(clip_copy(src, r, a, dx, dy));
            blit_plain(src, r, a, dx, dy);
            draw::plain_copy(src, r, b, dx, dy);
            EXPECT_EQ(bytes(a), bytes(b)) << "plain " << source_bits << " -> " << dest_bits;

            // The alpha-keyed pair runs only for 32-bit destinations and starts from the pages the
            // plain copies left, which the previous check found equal.
            if (dest_bits == 32) {
                blit_alpha_keyed(src, alpha, r, a, dx, dy, &a_alpha);
                draw::alpha_keyed_copy(src, alpha, r, b, &b_alpha, dx, dy, 0);
                EXPECT_EQ(bytes(a), bytes(b)) << "alpha-keyed " << source_bits << " -> 32";
                EXPECT_EQ(bytes(a_alpha), bytes(b_alpha)) << "alpha merge " << source_bits << " -> 32";
            }
        }
}

} // namespace
} // namespace tavrin
