// Frame composition on a 1280 x 720 screen with 12 sprites in motion: a full-screen background,
// 8 character sprites with alpha pages and 3 translucent sprites. Measured in the same run:
// - a full redraw of every cell of the screen (all sprites moved by a pixel each frame);
// - pixman compositing the same layers over the whole screen (the outside yardstick);
// - a frame in which one small sprite moves by one pixel inside one cell of the redraw grid.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine.h"
#include "graphics/draw/page_ops.h"
#include "support/test_platform.h"

namespace {

using namespace tavrin;

constexpr int kW = 1280, kH = 720;
constexpr int kCharW = 300, kCharH = 600, kGlassW = 220, kGlassH = 220;

// A character's transparency: transparent outside an ellipse, soft at its edge.
uint8_t character_alpha(int x, int y) {
    double dx = (x - kCharW / 2.0) / (kCharW / 2.0), dy = (y - kCharH / 2.0) / (kCharH / 2.0);
    double r = std::sqrt(dx * dx + dy * dy);
    if (r < 0.9) return 0;
    if (r > 1.0) return 255;
    return static_cast<uint8_t>((r - 0.9) * 2550);
}

struct Scene {
    test::TestPlatform platform;
    test::TempDir dir;
    std::unique_ptr<Engine> engine;
    std::vector<SpriteId> sprites;
    PageId background = kNoPage, glass = kNoPage;
    std::vector<PageId> characters;
    std::vector<uint8_t> opacity; // the characters' alpha as pixman wants it (255 opaque)

    Scene() {
        engine = std::make_unique<Engine>(platform, dir.slash());
        Graphics& g = engine->graphics;
        Sprites& s = engine->sprites;
        s.ensure_screen();
        s.set_screen(g.create_page(kW, kH, 32)->id);
        std::mt19937 rng(3);
        auto random_page = [&](int w, int h) {
            Page* p = g.create_page(w, h, 32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w * 4; ++x) p->row(y)[x] = static_cast<uint8_t>(rng());
            return p->id;
        };
        background = random_page(kW, kH);
        for (int i = 0; i < 8; ++i) {
            PageId page = random_page(kCharW, kCharH);
            Page* alpha = g.create_page_8bit(kCharW, kCharH);
            for (int y = 0; y < kCharH; ++y)
                for (int x = 0; x < kCharW; ++x) alpha->row(y)[x] = character_alpha(x, y);
            g.find_page(page)->alpha = alpha->id;
            characters.push_back(page);
        }
        opacity.resize(size_t{kCharW} * kCharH);
        for (int y = 0; y < kCharH; ++y)
            for (int x = 0; x < kCharW; ++x) opacity[size_t(y) * kCharW + x] = 255 - character_alpha(x, y);
        glass = random_page(kGlassW, kGlassH);

        add(background, 0, 0, 0);
        for (int i = 0; i < 8; ++i) add(characters[size_t(i)], 20 + i * 150, 60 + (i % 2) * 40, 0);
        for (int i = 0; i < 3; ++i) add(glass, 200 + i * 350, 400, 128);
        engine->sprites.update_all(1);
    }

    void add(PageId page, int x, int y, int transparency) {
        const Page* p = engine->graphics.find_page(page);
        Sprite& s = engine->sprites.create(page, Rect{0, 0, p->width, p->height}, engine->sprites.screen());
        s.x = x;
        s.y = y;
        s.transparency = transparency;
        sprites.push_back(s.id);
    }
};

void BM_FullRedraw12Sprites(benchmark::State& state) {
    Scene scene;
    Sprites& sprites = scene.engine->sprites;
    uint32_t now = 2;
    int step = 0;
    for (auto _ : state) {
        step ^= 1;
        for (size_t i = 1; i < scene.sprites.size(); ++i) { // everything but the background moves
            Sprite* s = sprites.find(scene.sprites[i]);
            s->x += step ? 1 : -1;
        }
        sprites.mark_dirty(sprites.screen(), 0, 0, kW, kH);
        sprites.update_all(now++);
    }
    state.counters["cells"] = static_cast<double>(sprites.stats.cells_composed) / state.iterations();
}
BENCHMARK(BM_FullRedraw12Sprites)->Unit(benchmark::kMillisecond);

// pixman: the background copied, the characters OVER through their a8 masks, the translucent
// sprites OVER through a solid mask of half opacity: the same layers over the whole screen.
void BM_PixmanSameLayers(benchmark::State& state) {
    Scene scene;
    Graphics& g = scene.engine->graphics;
    auto image = [&](PageId id) {
        Page* p = g.find_page(id);
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, p->width, p->height, reinterpret_cast<uint32_t*>(p->pixels()),
                                        p->stride);
    };
    std::vector<uint8_t> screen_bytes(size_t{kW} * kH * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(screen_bytes.data()), kW * 4);
    pixman_image_t* bg = image(scene.background);
    pixman_image_t* glass = image(scene.glass);
    std::vector<pixman_image_t*> chars;
    for (PageId c : scene.characters) chars.push_back(image(c));
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kCharW, kCharH, reinterpret_cast<uint32_t*>(scene.opacity.data()), kCharW);
    pixman_color_t half{0, 0, 0, 0x7F7F};
    pixman_image_t* half_mask = pixman_image_create_solid_fill(&half);
    int step = 0;
    for (auto _ : state) {
        step ^= 1;
        int d = step ? 1 : -1;
        pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        for (int i = 0; i < 8; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, chars[size_t(i)], mask, dst, 0, 0, 0, 0, 20 + i * 150 + d,
                                     60 + (i % 2) * 40, kCharW, kCharH);
        for (int i = 0; i < 3; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, glass, half_mask, dst, 0, 0, 0, 0, 200 + i * 350 + d, 400, kGlassW,
                                     kGlassH);
        benchmark::DoNotOptimize(screen_bytes.data());
    }
    for (auto* c : chars) pixman_image_unref(c);
    for (auto* i : {dst, bg, glass, mask, half_mask}) pixman_image_unref(i);
}
BENCHMARK(BM_PixmanSameLayers)->Unit(benchmark::kMillisecond);

// One 16 x 16 sprite moves by one pixel, back and forth, inside one cell of the grid.
void BM_OneCellFrame(benchmark::State& state) {
    Scene scene;
    Sprites& sprites = scene.engine->sprites;
    Page* dot = scene.engine->graphics.create_page(16, 16, 32);
    draw::fill(*dot, Rect{0, 0, 16, 16}, 0xFFFFFF);
    scene.add(dot->id, 20 * 80 / 16 + 10, 10, 0); // well inside a cell of the top row
    Sprite* s = sprites.find(scene.sprites.back());
    s->x = 90, s->y = 8;
    sprites.update_all(2);
    sprites.stats = {};
    uint32_t now = 3;
    int step = 0;
    for (auto _ : state) {
        step ^= 1;
        sprites.mark_dirty(sprites.screen(), s->x, s->y, 16, 16);
        s->x += step ? 1 : -1;
        sprites.mark_dirty(sprites.screen(), s->x, s->y, 16, 16);
        sprites.update_all(now++);
    }
    state.counters["cells"] = static_cast<double>(sprites.stats.cells_composed) / state.iterations();
}
BENCHMARK(BM_OneCellFrame)->Unit(benchmark::kMicrosecond);

} // namespace
