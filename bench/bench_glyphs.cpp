// Text drawing: 40-character lines (Japanese and ASCII mixed) drawn with draw_text onto a
// 32-bit page, anti-aliased, with a warm glyph cache (every glyph copied from the cache) and a
// cold one (every glyph from the font engine: rasterised at 4x and reduced). Aim for the warm
// cache: at least one million glyphs per second. Also the kernels alone: the coverage copy of a
// 640 x 20 line and the 4 x 4 reduction of one 20 x 20 glyph.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine.h"
#include "support/test_platform.h"
#include "text/glyph/glyph_raster.h"
#include "text/glyph/glyphs.h"

namespace {

using namespace tavrin;

// 30 full-width and 10 one-byte characters.
std::string forty_characters() {
    const std::string kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1"; // あいうえおかきくけこ
    const std::string kanji = "\x8a\xbf\x8e\x9a\x93\xfa\x96\x7b\x8c\xea\x95\xb6\x8f\x91\x90\x6c\x8a\xd4\x90\xa2"; // 漢字日本語文書人間世
    const std::string kata = "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4a\x83\x4c\x83\x4e\x83\x50\x83\x52"; // アイウエオカキクケコ
    return kana + "Text 1234." + kanji + kata;
}

struct Bench {
    test::TempDir dir;
    test::TestPlatform platform;
    Engine engine{platform, dir.slash()};
    PageId page = engine.graphics.create_page(1280, 40, 32)->id;
    TextStyle style;
    std::string line = forty_characters();
    Bench() {
        engine.diag.set_log_folder(dir.slash());
        engine.glyphs.set_antialias(1);
        style.decoration = -1;
    }
};

void BM_LinesWarmCache(benchmark::State& state) {
    Bench b;
    b.engine.glyphs.set_font_cache(kDefaultFaceSjis, 20, 10);
    b.engine.glyphs.draw_text(b.style, b.page, b.line); // fills the cache
    for (auto _ : state) benchmark::DoNotOptimize(b.engine.glyphs.draw_text(b.style, b.page, b.line));
    state.counters["glyphs/s"] = benchmark::Counter(40.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinesWarmCache)->Unit(benchmark::kMicrosecond);

void BM_LinesColdCache(benchmark::State& state) {
    Bench b; // no cache selected: every glyph goes through the font engine
    b.engine.glyphs.draw_text(b.style, b.page, b.line); // the face is found once
    for (auto _ : state) benchmark::DoNotOptimize(b.engine.glyphs.draw_text(b.style, b.page, b.line));
    state.counters["glyphs/s"] = benchmark::Counter(40.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinesColdCache)->Unit(benchmark::kMicrosecond);

void BM_LinesWarmCacheOutlined(benchmark::State& state) {
    Bench b;
    b.style.decoration = 0x01000000; // outline: nine passes of the coverage copy
    b.engine.glyphs.set_font_cache(kDefaultFaceSjis, 20, 10);
    b.engine.glyphs.draw_text(b.style, b.page, b.line);
    for (auto _ : state) benchmark::DoNotOptimize(b.engine.glyphs.draw_text(b.style, b.page, b.line));
    state.counters["glyphs/s"] = benchmark::Counter(40.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinesWarmCacheOutlined)->Unit(benchmark::kMicrosecond);

void BM_CoverageCopy(benchmark::State& state) {
    std::vector<uint8_t> coverage(640 * 20);
    for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<uint8_t>((i * 37) % 256);
    std::vector<uint8_t> pixels(640 * 20 * 4, 100);
    for (auto _ : state) {
        for (int row = 0; row < 20; ++row)
            glyph::coverage_row(coverage.data() + row * 640, pixels.data() + row * 640 * 4, 640, 4, 0xFFFFFF);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 20);
}
BENCHMARK(BM_CoverageCopy);

void BM_Reduce4x4(benchmark::State& state) {
    std::vector<uint8_t> samples(96 * 80);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 7) % 3 ? 255 : 0;
    uint8_t out[20 * 20];
    for (auto _ : state) {
        glyph::reduce_4x4(samples.data(), 96, 8, 20, 20, out, 20);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Reduce4x4);

} // namespace
