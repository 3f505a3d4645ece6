// The message window, one frame at a time: each frame adds one character to the window (a
// message of one character: the text, a message step that lays it out and draws it with the
// glyph renderer, dirty marking) and composes the frame, which redraws only the dirty cells of
// a 1280 x 720 screen with a background and the window. Aim: under 0.2 ms a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "counting_renderer.h"
#include "engine.h"
#include "graphics/draw/page_ops.h"
#include "support/test_platform.h"

namespace {

using namespace tavrin;
using bench::CountingRenderer;

constexpr int kW = 1280, kH = 720;

struct Scene {
    test::TempDir dir;
    test::TestPlatform platform;
    std::unique_ptr<Engine> engine;
    PageId window = kNoPage;
    uint32_t now = 1;

    explicit Scene(bool glyph_cache) {
        engine = std::make_unique<Engine>(platform, dir.slash());
        engine->diag.set_log_folder(dir.slash());
        Graphics& g = engine->graphics;
        Sprites& s = engine->sprites;
        s.ensure_screen();
        s.set_screen(g.create_page(kW, kH, 32)->id);
        Page* background = g.create_page(kW, kH, 32);
        draw::fill(*background, Rect{0, 0, kW, kH}, 0x604020);
        Page* win = g.create_page(1200, 190, 32);
        draw::fill(*win, Rect{0, 0, 1200, 190}, 0x201008);
        window = win->id;
        for (Page* p : {background, win}) {
            Sprite& sp = s.create(p->id, Rect{0, 0, p->width, p->height}, s.screen());
            sp.x = p == win ? 40 : 0;
            sp.y = p == win ? 510 : 0;
        }
        Text& text = engine->text;
        text.set_settings(LayoutSettings::defaults());
        text.set_area(window, 40, 28, 1120, 150);
        TextStyle& st = text.style();
        st.height = 30, st.width = 15, st.pitch = 42;
        text.console().shown = true;
        if (glyph_cache) engine->glyphs.set_font_cache(st.face, st.height, st.width);
        s.update_all(now++);
    }

    // One frame: a character into the window, then composition.
    void frame(const std::string& character) {
        Text& text = engine->text;
        TextStyle& st = text.style();
        if (st.pen_x + 2 * st.width > st.area_left + st.area_width) { // the line is full: start again
            st.pen_x = st.area_left;
            st.pen_y = st.pen_y + st.pitch + st.height > st.area_top + st.area_height ? st.area_top : st.pen_y + st.pitch;
        }
        text.append_text(character);
        while (!text.step()) {}
        engine->sprites.update_all(now++);
    }
};

const char* const kCharacters[] = {"\x82\xa0", "\x82\xa2", "\x82\xa4", "\x8a\xbf", "\x8e\x9a", "\x83\x41", "\x81\x42"};

void frames(benchmark::State& state, bool glyph_cache) {
    Scene scene(glyph_cache);
    size_t k = 0;
    for (int warm = 0; warm < 100; ++warm) scene.frame(kCharacters[k++ % std::size(kCharacters)]);
    scene.engine->sprites.stats = {};
    for (auto _ : state) scene.frame(kCharacters[k++ % std::size(kCharacters)]);
    state.counters["cells"] = static_cast<double>(scene.engine->sprites.stats.cells_composed) / state.iterations();
}

void BM_OneCharacterFrameGlyphCache(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_OneCharacterFrameGlyphCache)->Unit(benchmark::kMicrosecond);

void BM_OneCharacterFrameFontEngine(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_OneCharacterFrameFontEngine)->Unit(benchmark::kMicrosecond);

// The layout alone: the same frame without drawing or composition (a renderer that only counts).

void BM_OneCharacterLayoutOnly(benchmark::State& state) {
    Scene scene(false);
    CountingRenderer counting;
    scene.engine->text.renderer = &counting;
    size_t k = 0;
    for (auto _ : state) {
        Text& text = scene.engine->text;
        TextStyle& st = text.style();
        if (st.pen_x + 2 * st.width > st.area_left + st.area_width) st.pen_x = st.area_left;
        text.append_text(kCharacters[k++ % std::size(kCharacters)]);
        while (!text.step()) {}
    }
}
BENCHMARK(BM_OneCharacterLayoutOnly)->Unit(benchmark::kMicrosecond);

} // namespace
