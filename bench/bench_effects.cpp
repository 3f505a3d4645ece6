// The high-quality scaler on a 1280 x 720 picture, enlarged to 1920 x 1080 and reduced to
// 640 x 360 and 960 x 540, on one thread and on the graphics worker pool, next to pixman's bilinear scale of
// the same picture to the same size in the same run; then the effect row kernels (scaler
// resampling, duotone, overlay, table lookup) for each kernel set, in megapixels per second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/draw/effect_kernels.h"
#include "graphics/draw/effects.h"
#include "graphics/draw/worker_pool.h"
#include "graphics/page.h"

namespace {

using namespace tavrin;

// Size of the source picture that every benchmark here reads.
constexpr int kW = 1280, kH = 720;

// The four pages are owned by `pages`; the raw pointers stay valid for as long as the static
// Pictures lives. The fill loop treats the source as four bytes per pixel.
struct Pictures {
    PageList pages;
    Page* src;
    Page* big;
    Page* small;
    Page* three_quarters;
    Pictures() {
        src = pages.create(kW, kH, 32);
        big = pages.create(1920, 1080, 32);
        small = pages.create(640, 360, 32);
        three_quarters = pages.create(960, 540, 32);
        std::mt19937 rng(7);
        // A photograph-like picture: smooth gradients with noise.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = src->row(y) + 4 * x;
                p[0] = static_cast<uint8_t>(x * 255 / kW + rng() % 16);
                p[1] = static_cast<uint8_t>(y * 255 / kH + rng() % 16);
                p[2] = static_cast<uint8_t>((x + y) * 127 / (kW + kH) + rng() % 64);
                // A fully opaque alpha byte, so the alpha channel does not change what the scaler
                // is measured on.
                p[3] = 0xFF;
            }
    }
};

Pictures& pictures() {
    // Built on the first call and shared by every benchmark; the target pages are overwritten on
    // each run.
    static Pictures p;
    return p;
}

// range(0): 0 enlarge to 1920 x 1080, 1 reduce to 640 x 360, 2 reduce to 960 x 540.
Page& target(Pictures& p, int64_t which) { return which == 0 ? *p.big : which == 1 ? *p.small : *p.three_quarters; }
double target_scale(int64_t which) { return which == 0 ? 1.5 : which == 1 ? 0.5 : 0.75; }

// range(1): threads (0 = the pool, one per processor).
void BM_HqScale(benchmark::State& state) {
    Pictures& p = pictures();
    Page& dst = target(p, state.range(0));
    const double s = target_scale(state.range(0));
    // The pool is created outside the timed loop, so starting its threads is not measured.
    draw::WorkerPool pool(static_cast<unsigned>(state.range(1)));
    for (auto _ : state)
        draw::modify_copy(*p.src, nullptr, {0, 0, kW, kH}, dst, nullptr, {0, 0, dst.width, dst.height}, 0, s, s, &pool);
    state.counters["threads"] = pool.thread_count();
    // Items are destination pixels, so the rate is output pixels per second for each target size.
    state.SetItemsProcessed(state.iterations() * int64_t{dst.width} * dst.height);
}
// Six runs: three targets, each on one thread and on the pool. Real time is used because CPU time
// on the main thread would hide work done by the pool's threads.
BENCHMARK(BM_HqScale)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixmanBilinear(benchmark::State& state) {
    Pictures& p = pictures();
    Page& dst = target(p, state.range(0));
    const double s = target_scale(state.range(0));
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(p.src->pixels()), p.src->stride);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width, dst.height, reinterpret_cast<uint32_t*>(dst.pixels()), dst.stride);
    pixman_transform_t t;
    // pixman's transform maps destination coordinates to source coordinates, hence 1 / s.
    // Enlarging by 1.5 steps 0.667 source pixels per output pixel.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / s), pixman_double_to_fixed(1.0 / s));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples beyond the edge repeat the edge pixel instead of reading transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, out, 0, 0, 0, 0, 0, 0, dst.width, dst.height);
    pixman_image_unref(src);
    pixman_image_unref(out);
    state.SetItemsProcessed(state.iterations() * int64_t{dst.width} * dst.height);
}
BENCHMARK(BM_PixmanBilinear)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Row kernels ---------------------------------------------------------------------------------

const draw::EffectKernels* kernel_set(int64_t which) {
    switch (which) {
    case 0: return &draw::scalar_effect_kernels();
    case 1: return draw::sse2_effect_kernels();
    default: return draw::avx2_effect_kernels();
    }
}

template <class Body>
void rows(benchmark::State& state, Body body) {
    const draw::EffectKernels* k = kernel_set(state.range(0));
    // SkipWithError returns void, so returning its result just ends the function.
    if (!k) return state.SkipWithError("kernel set not available");
    state.SetLabel(k->name);
    for (auto _ : state) body(*k);
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void BM_Resample32(benchmark::State& state) {
    Pictures& p = pictures();
    std::vector<int32_t> a(1920), b(1920);
    std::vector<uint16_t> f(1920);
    for (int i = 0; i < 1920; ++i) {
        // Source positions in 14-bit fixed point. 10922 is about 16384 * 1280 / 1920, a step of
        // 2/3 pixel, and -2731 is the pixel-centre offset (1/3 - 1/2) * 16384. For i = 3: 32766 -
        // 2731 = 30035, so a = 1 and f = 13651.
        int64_t pos = int64_t{i} * 10922 - 2731;
        pos = std::max<int64_t>(pos, 0);
        // `a` is the left source pixel and `b` the next one, clamped to the last column. `f` is
        // the weight from 0 to 16383; i = 0 clamps to position 0.
        a[i] = static_cast<int32_t>(pos >> 14), b[i] = std::min(a[i] + 1, kW - 1), f[i] = static_cast<uint16_t>(pos & 16383);
    }
    std::vector<uint8_t> out(4 * 1920);
    const draw::EffectKernels* k = kernel_set(state.range(0));
    if (!k) return state.SkipWithError("kernel set not available");
    state.SetLabel(k->name);
    for (auto _ : state)
        for (int y = 0; y < kH; ++y) k->resample_32(out.data(), p.src->row(y), a.data(), b.data(), f.data(), 1920);
    // Counted per output pixel: 1920 for each of the 720 source rows.
    state.SetItemsProcessed(state.iterations() * 1920 * kH);
}
BENCHMARK(BM_Resample32)->DenseRange(0, 2);

void BM_Sepia(benchmark::State& state) {
    Pictures& p = pictures();
    // A private copy, because the kernels work in place and would otherwise change the source page
    // shared with the scaler benchmarks.
    std::vector<uint8_t> copy(p.src->pixels(), p.src->pixels() + p.src->byte_size());
    rows(state, [&](const draw::EffectKernels& k) {
        // Each row is kW * 4 bytes in the tightly packed copy.
        for (int y = 0; y < kH; ++y) k.sepia_32(copy.data() + size_t(y) * kW * 4, kW, 0x203040, 0xE0F0FF, 64);
    });
}
BENCHMARK(BM_Sepia)->DenseRange(0, 2);

void BM_Overlay(benchmark::State& state) {
    Pictures& p = pictures();
    std::vector<uint8_t> copy(p.src->pixels(), p.src->pixels() + p.src->byte_size());
    rows(state, [&](const draw::EffectKernels& k) {
        for (int y = 0; y < kH; ++y) k.overlay_32(copy.data() + size_t(y) * kW * 4, kW, 0x80A0C0);
    });
}
BENCHMARK(BM_Overlay)->DenseRange(0, 2);

void BM_TableLookup(benchmark::State& state) {
    Pictures& p = pictures();
    std::vector<uint8_t> out(size_t{kW} * kH);
    uint8_t table[256];
    // An inverting table: 0 maps to 255, 255 to 0.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    rows(state, [&](const draw::EffectKernels& k) {
        // One call over the first kW * kH bytes of the source pixels, so the byte count equals the
        // kW * kH items reported.
        k.lookup_8(out.data(), p.src->pixels(), size_t{kW} * kH, table);
    });
}
// Arguments 0 to 2 select the scalar, SSE2 and AVX2 kernel sets.
BENCHMARK(BM_TableLookup)->DenseRange(0, 2);

} // namespace
