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
#include "graphics/draw/effects.h"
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

// --- Rotation buffers ------------------------------------------------------------------------
// A 512 x 512 sprite with an alpha page, turned by an arbitrary angle, its buffer rebuilt each
// time (an 800 x 720 square cut at the screen); beside pixman's affine transform with nearest
// filtering of the same picture into a buffer of the same size.
constexpr int kSide = 512;

struct Turning {
    Scene scene;
    Sprite* sprite = nullptr;
    Turning() {
        Graphics& g = scene.engine->graphics;
        Page* page = g.create_page(kSide, kSide, 32);
        std::mt19937 rng(9);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide * 4; ++x) page->row(y)[x] = static_cast<uint8_t>(rng());
        Page* alpha = g.create_page_8bit(kSide, kSide);
        page = g.find_page(page->id);
        page->alpha = alpha->id;
        scene.add(page->id, kW / 2, kH / 2, 0);
        sprite = scene.engine->sprites.find(scene.sprites.back());
        sprite->rotation.rotatable = true;
        sprite->rotate.angle = 33.0f;
        scene.engine->sprites.rebuild_rotation_buffer(*sprite, 2);
    }
};

void BM_RotationBufferRebuild512(benchmark::State& state) {
    Turning t;
    uint32_t now = 3;
    float angle = 33.0f;
    for (auto _ : state) {
        angle += 0.25f;
        t.sprite->rotate.angle = angle;
        t.scene.engine->sprites.rebuild_rotation_buffer(*t.sprite, now++);
    }
    state.counters["buffer_w"] = t.sprite->rotation.buffer_w;
    state.counters["buffer_h"] = t.sprite->rotation.buffer_h;
}
BENCHMARK(BM_RotationBufferRebuild512)->Unit(benchmark::kMillisecond);

void BM_PixmanAffineNearest512(benchmark::State& state) {
    Turning t;
    Graphics& g = t.scene.engine->graphics;
    Page* source = g.find_page(t.sprite->source);
    const int bw = t.sprite->rotation.buffer_w, bh = t.sprite->rotation.buffer_h;
    std::vector<uint32_t> buffer(size_t(bw) * bh);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide,
                                                   reinterpret_cast<uint32_t*>(source->pixels()), source->stride);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, bw, bh, buffer.data(), bw * 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    float angle = 33.0f;
    for (auto _ : state) {
        angle += 0.25f;
        // Destination to source: translate the buffer's centre to the origin, rotate back,
        // translate to the picture's centre.
        pixman_f_transform f;
        pixman_f_transform_init_translate(&f, -bw / 2.0, -bh / 2.0);
        double radians = -angle * 3.1415926535 / 180;
        pixman_f_transform_rotate(&f, nullptr, std::cos(radians), std::sin(radians));
        pixman_f_transform_translate(&f, nullptr, kSide / 2.0, kSide / 2.0);
        pixman_transform fixed;
        pixman_transform_from_pixman_f_transform(&fixed, &f);
        pixman_image_set_transform(src, &fixed);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, bw, bh);
        benchmark::DoNotOptimize(buffer.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanAffineNearest512)->Unit(benchmark::kMillisecond);

// --- A rule wipe frame ----------------------------------------------------------------------------
// grp_alfa_tabled_copy over the whole 1280 x 720 screen: the night drawn over the evening through
// a rule page and a table with a soft edge.
void BM_RuleWipeFrame(benchmark::State& state) {
    Scene scene;
    Graphics& g = scene.engine->graphics;
    Page* rule = g.create_page_8bit(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) rule->row(y)[x] = static_cast<uint8_t>((x / 40 + y / 40) * 5);
    Page* evening = g.find_page(scene.background);
    Page* night = g.find_page(scene.glass); // any 32-bit page; the copy is clipped to it
    Page* full_night = g.create_page(kW, kH, 32);
    draw::plain_copy(*evening, Rect{0, 0, kW, kH}, *full_night, 0, 0);
    (void)night;
    draw::AlphaTable table{};
    int edge = 0;
    for (auto _ : state) {
        edge = (edge + 8) % 288;
        for (int i = 0; i < 256; ++i) table.bytes[i] = static_cast<uint8_t>(std::clamp((i - edge + 32) * 8, 0, 255));
        draw::alpha_tabled_copy(*full_night, *rule, Rect{0, 0, kW, kH}, *evening, nullptr, 0, 0, table);
        benchmark::DoNotOptimize(evening->pixels());
    }
}
BENCHMARK(BM_RuleWipeFrame)->Unit(benchmark::kMillisecond);

} // namespace
