// Fuzz target of the drawing operations: the input builds a few pages of any small size and
// depth, with alpha pages of any size (as a borrowed alpha page or a picture's companion may be),
// then runs a program of fills, tints, copies and effects (scaled and rotated copies, stretches,
// mosaic, toning, tables, outlines) between them with arbitrary rectangles, points, levels, angles
// and scales, extreme values included. The sanitizers judge: nothing may be read or written
// outside a page.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "graphics/draw/effects.h"
#include "graphics/draw/page_ops.h"
#include "graphics/page.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    // Mostly small numbers near the pages, sometimes the ends of the int range.
    int32_t coordinate() {
        switch (byte() & 7) {
        case 0: return std::numeric_limits<int32_t>::min();
        case 1: return std::numeric_limits<int32_t>::max();
        case 2: return static_cast<int32_t>(static_cast<uint32_t>(byte()) << 24 | static_cast<uint32_t>(byte()) << 16 |
                                            static_cast<uint32_t>(byte()) << 8 | byte());
        default: return static_cast<int8_t>(byte());
        }
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrin;
    Input in(data, size);
    PageList list;
    std::vector<Page*> pages;
    const int count = 1 + in.byte() % 4;
    for (int i = 0; i < count; ++i) {
        int32_t w = in.byte() % 48, h = in.byte() % 24;
        Page* p = list.create(w, h, (in.byte() & 1) ? 32 : 8);
        if (!p) return 0;
        for (size_t k = 0; k < p->byte_size(); ++k) p->pixels()[k] = static_cast<uint8_t>(k * 37 + i);
        if (in.byte() & 1) {
            Page* a = list.create(in.byte() % 48, in.byte() % 24, 8);
            if (!a) return 0;
            for (size_t k = 0; k < a->byte_size(); ++k) a->pixels()[k] = static_cast<uint8_t>(k * 11);
            p->alpha = a->id;
            pages.push_back(a);
        }
        pages.push_back(p);
    }
    auto pick = [&]() -> Page& { return *pages[in.byte() % pages.size()]; };
    auto alpha_of = [&](Page& p) { return p.alpha ? list.find(p.alpha) : nullptr; };

    for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
        const uint8_t op = in.byte() % 20;
        Page& a = pick();
        Page& b = pick();
        Rect r{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
        int32_t dx = in.coordinate(), dy = in.coordinate();
        int32_t level = in.coordinate();
        uint32_t colour = static_cast<uint32_t>(in.coordinate());
        Rect other;
        switch (op) {
        case 0: (void)draw::point_get(a, r.x, r.y); break;
        case 1: draw::point_set(a, r.x, r.y, colour); break;
        case 2: draw::fill(a, r, colour); break;
        case 3: draw::tint(a, r, colour, level); break;
        case 4: draw::multiply_fill(a, r, colour); break;
        case 5: draw::invert(a, r); break;
        case 6: draw::plain_copy(a, r, b, dx, dy); break;
        case 7: draw::blended_copy(a, r, b, dx, dy, level); break;
        case 8:
            if (Page* sa = alpha_of(a)) draw::alpha_keyed_copy(a, *sa, r, b, alpha_of(b), dx, dy, level);
            break;
        case 9: draw::swap(a, r, b, dx, dy, other); break;
        case 10: draw::multiply_copy(a, r, b, dx, dy); break;
        case 11: draw::reverse_multiply_copy(a, r, b, dx, dy); break;
        case 12:
        case 13: {
            // Angles in steps of 15 degrees (whole turns included), scales from -8 to 8 in 16ths.
            Rect d{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
            double angle = op == 12 ? 0.0 : 15.0 * static_cast<int8_t>(in.byte());
            double xs = static_cast<int8_t>(in.byte()) / 16.0, ys = static_cast<int8_t>(in.byte()) / 16.0;
            draw::modify_copy(a, alpha_of(a), r, b, alpha_of(b), d, angle, xs, ys);
            break;
        }
        case 14: draw::stretch_copy(a, r, b, Rect{dx, dy, in.coordinate(), in.coordinate()}); break;
        case 15: draw::mosaic(a, r, b, dx, dy, level, [&in] { return static_cast<int32_t>(in.byte()) * 131; }); break;
        case 16: draw::sepia(a, r, colour, static_cast<uint32_t>(level), (in.byte() & 1) ? std::optional<int32_t>(level) : std::nullopt); break;
        case 17: draw::overlay_fill(a, r, colour); break;
        case 18: {
            draw::AlphaTable table;
            for (int i = 0; i < 256; ++i) table.bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(level));
            if (in.byte() & 1) draw::apply_alpha_table(a, b, table);
            else draw::alpha_tabled_copy(a, pick(), r, b, alpha_of(b), dx, dy, table);
            break;
        }
        default: {
            uint32_t table[256];
            for (int i = 0; i < 256; ++i) table[i] = colour * static_cast<uint32_t>(i + 1) ^ static_cast<uint32_t>(i) << 24;
            draw::outline_copy(a, alpha_of(a), b, alpha_of(b), pick(), dx, dy, table);
            break;
        }
        }
    }
    return 0;
}
