// A real engine for sprite tests: pages to show, sprites made through the system calls, frames
// composed on demand and the screen page read back pixel by pixel.
#pragma once
#include <string>
#include <vector>

#include "graphics/draw/page_ops.h"
#include "script/syscall_test_util.h"
#include "sprite/sprites.h"

namespace tavrin::test {

struct SpriteFixture {
    ScriptHarness h;
    Engine& e = *h.engine;
    Sprites& sprites = e.sprites;

    SpriteFixture() { sprites.ensure_screen(); }

    // A 32-bit page filled with one colour (a colour value: red in bits 0-7).
    PageId solid(int32_t w, int32_t h, uint32_t colour) {
        Page* p = e.graphics.create_page(w, h, 32);
        draw::fill(*p, Rect{0, 0, w, h}, colour);
        return p->id;
    }
    // Runs "@r = name(args)" and returns @r.
    int32_t call(std::string_view name, const std::vector<Arg>& args) {
        EXPECT_TRUE(run_call(h, name, args)) << name;
        return h.global_int("@r");
    }
    Sprite& sprite(int32_t id) { return *sprites.find(static_cast<SpriteId>(id)); }
    // The screen pixel at (x, y) as a colour value (red in bits 0-7, as scripts write colours).
    uint32_t pixel(int32_t x, int32_t y) {
        const Page* s = e.graphics.find_page(sprites.screen());
        const uint8_t* p = s->row(y) + 4 * x;
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    void frame(uint32_t now) { sprites.update_all(now); }
    // The last report's text (Shift-JIS), or "" when none was shown.
    std::string last_box() const { return h.platform.boxes.empty() ? "" : h.platform.boxes.back(); }
    bool reported(std::string_view utf8_message) const {
        std::string text = sj(utf8_message);
        for (const std::string& b : h.platform.boxes)
            if (b.find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace tavrin::test
