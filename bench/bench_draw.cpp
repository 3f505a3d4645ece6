// Drawing kernels on a 1280 x 720 picture, in megapixels per second (items_per_second), for each
// kernel set (scalar reference, SSE2, AVX2), next to pixman doing OVER with an a8 mask on the same
// size and memcpy of the same bytes, all in the same run.
//
// Masks: "sprite" is shaped like a character picture (a quarter transparent, most of the rest
// opaque, soft edges between); "random" has every pixel partly transparent, the worst case.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/draw/kernels.h"

namespace {

using tavrin::draw::Kernels;

constexpr int kW = 1280, kH = 720;
// 921,600 pixels; held as size_t so byte sizes such as kPixels * 4 are computed in size_t.
constexpr size_t kPixels = size_t{kW} * kH;

// 0 is the scalar set and 1 is SSE2; any other value falls to AVX2. Only the scalar set comes back
// as the address of a reference. over_rows treats a null result as a set this processor cannot
// run.
const Kernels* kernel_set(int64_t which) {
    switch (which) {
    case 0: return &tavrin::draw::scalar_kernels();
    case 1: return tavrin::draw::sse2_kernels();
    default: return tavrin::draw::avx2_kernels();
    }
}

// Shared inputs for every drawing benchmark. `src` is opaque because its top byte is forced to
// 0xFF; `dst` and the index and palette bytes are random. The palette's 1024 bytes give four bytes
// for each of the 256 index values.
struct Pictures {
    std::vector<uint32_t> src, dst;
    std::vector<uint8_t> index, alpha_sprite, alpha_random, opacity_sprite, opacity_random, palette;
    Pictures() : src(kPixels), dst(kPixels), index(kPixels), alpha_sprite(kPixels), alpha_random(kPixels),
                 opacity_sprite(kPixels), opacity_random(kPixels), palette(1024) {
        std::mt19937 rng(7);
        for (auto& v : src) v = rng() | 0xFF000000u;
        for (auto& v : dst) v = rng();
        for (auto& v : index) v = static_cast<uint8_t>(rng());
        for (auto& v : palette) v = static_cast<uint8_t>(rng());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // An ellipse: transparent outside, opaque inside, a 24-pixel soft edge.
                double nx = (x - kW / 2.0) / (kW * 0.45), ny = (y - kH / 2.0) / (kH * 0.48);
                // Depth inside the ellipse edge in units of 24 pixels, scaled by the vertical
                // radius (720 * 0.48 = 345.6). It is 0 on the boundary and 1 at 24 pixels in; at
                // the centre it is 345.6 / 24 = 14.4.
                double r = (1.0 - std::sqrt(nx * nx + ny * ny)) * kH * 0.48 / 24.0;
                // This maps depth to transparency: at or outside the edge it is 255, at depth 1 or
                // more it is 0, and at depth 0.5 it is 127.
                int transparency = r <= 0 ? 255 : r >= 1 ? 0 : static_cast<int>(255 * (1 - r));
                size_t i = size_t(y) * kW + x;
                // The engine's masks hold transparency, where 255 means nothing of the source
                // shows.
                alpha_sprite[i] = static_cast<uint8_t>(transparency);
                // Values run only from 1 to 254, so no pixel is fully opaque or fully transparent
                // and a kernel can take no per-pixel shortcut.
                alpha_random[i] = static_cast<uint8_t>(1 + rng() % 254);
            }
        // pixman's a8 mask means the opposite (255 is opaque), so the same shapes are stored
        // inverted for the reference runs.
        for (size_t i = 0; i < kPixels; ++i) {
            opacity_sprite[i] = static_cast<uint8_t>(255 - alpha_sprite[i]);
            opacity_random[i] = static_cast<uint8_t>(255 - alpha_random[i]);
        }
    }
    // These are byte views of the 32-bit buffers for kernels that take byte pointers; a row's byte
    // offset is 4 * at(y).
    uint8_t* d() { return reinterpret_cast<uint8_t*>(dst.data()); }
    const uint8_t* s() const { return reinterpret_cast<const uint8_t*>(src.data()); }
};

Pictures& pictures() {
    // The pictures are built on the first call, which each benchmark makes before its timed loop,
    // and then shared by all of them. `dst` keeps whatever the previous benchmark wrote.
    static Pictures p;
    return p;
}

// Runs `row(k, d, s, y)` over every row of the picture with kernel set `state.range(0)`.
template <class Row>
void over_rows(benchmark::State& state, Row row) {
    const Kernels* k = kernel_set(state.range(0));
    if (!k) {
        // The benchmark is reported as skipped rather than run with another kernel set.
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    state.SetLabel(k->name);
    Pictures& p = pictures();
    for (auto _ : state) {
        // Rows go in order from 0, which BM_Fill depends on. ClobberMemory keeps the stores from
        // being dropped as unused.
        for (int y = 0; y < kH; ++y) row(*k, p, y);
        benchmark::ClobberMemory();
    }
    // One item is one pixel, so items_per_second reads as pixels per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

// Pixel offset of the start of row y; multiply it by 4 for a byte offset into a 32-bit buffer.
size_t at(int y) { return size_t(y) * kW; }

void BM_PlainCopy32(benchmark::State& state) {
    // Same-format copies are row memmoves whatever the kernel set.
    Pictures& p = pictures();
    for (auto _ : state) {
        // kW * 4 bytes is one row of 32-bit pixels.
        for (int y = 0; y < kH; ++y) std::memmove(p.dst.data() + at(y), p.src.data() + at(y), kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void BM_PlainCopyPaletted(benchmark::State& state) {
    over_rows(state, [](const Kernels& k, Pictures& p, int y) {
        k.copy_pal_to_32(p.d() + 4 * at(y), p.index.data() + at(y), p.palette.data(), kW);
    });
}

void BM_BlendedCopy(benchmark::State& state) {
    // The row is passed as 4 * kW plain bytes rather than as pixels.
    over_rows(state, [](const Kernels& k, Pictures& p, int y) { k.blend_bytes(p.d() + 4 * at(y), p.s() + 4 * at(y), 4 * kW, 128); });
}

void BM_AlphaCopy32Sprite(benchmark::State& state) {
    over_rows(state, [](const Kernels& k, Pictures& p, int y) {
        k.alpha_32(p.d() + 4 * at(y), p.s() + 4 * at(y), p.alpha_sprite.data() + at(y), kW, 0);
    });
}

void BM_AlphaCopy32Random(benchmark::State& state) {
    over_rows(state, [](const Kernels& k, Pictures& p, int y) {
        k.alpha_32(p.d() + 4 * at(y), p.s() + 4 * at(y), p.alpha_random.data() + at(y), kW, 0);
    });
}

void BM_AlphaCopy8Sprite(benchmark::State& state) {
    over_rows(state, [](const Kernels& k, Pictures& p, int y) {
        k.alpha_pal_to_32(p.d() + 4 * at(y), p.index.data() + at(y), p.alpha_sprite.data() + at(y), p.palette.data(), kW, 0);
    });
}

void BM_AlphaCopy8Random(benchmark::State& state) {
    over_rows(state, [](const Kernels& k, Pictures& p, int y) {
        k.alpha_pal_to_32(p.d() + 4 * at(y), p.index.data() + at(y), p.alpha_random.data() + at(y), p.palette.data(), kW, 0);
    });
}

void BM_Fill(benchmark::State& state) {
    // As the fill does it: the colour into the first row, then that row copied into the others.
    over_rows(state, [](const Kernels& k, Pictures& p, int y) {
        // Row 0 is always written first, because over_rows walks rows upward, so every later row
        // copies a finished row.
        if (y == 0) k.fill_32(p.d(), kW, 0x00336699);
        else std::memcpy(p.d() + 4 * at(y), p.d(), 4 * kW);
    });
}

void BM_TranslucentFill(benchmark::State& state) {
    over_rows(state, [](const Kernels& k, Pictures& p, int y) { k.tint_32(p.d() + 4 * at(y), kW, 0x00336699, 100); });
}

// --- References ------------------------------------------------------------------------------------

void BM_Memcpy(benchmark::State& state) {
    Pictures& p = pictures();
    for (auto _ : state) {
        std::memcpy(p.dst.data(), p.src.data(), kPixels * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void pixman_over(benchmark::State& state, std::vector<uint8_t>& mask) {
    Pictures& p = pictures();
    // The pixman images wrap the existing buffers with a stride of kW * 4 bytes, so pixman reads
    // and writes the same memory as the kernels.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, p.src.data(), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, p.dst.data(), kW * 4);
    // The a8 mask has a one-byte-per-pixel stride of kW; the cast only satisfies pixman's
    // uint32_t* parameter.
    pixman_image_t* msk = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(mask.data()), kW);
    for (auto _ : state) {
        // One call composites the whole picture, where the engine kernels are called row by row.
        pixman_image_composite32(PIXMAN_OP_OVER, src, msk, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    // The images are released only after the timed loop, and the buffers stay owned by Pictures.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    pixman_image_unref(msk);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void BM_PixmanOverA8Sprite(benchmark::State& state) { pixman_over(state, pictures().opacity_sprite); }
void BM_PixmanOverA8Random(benchmark::State& state) { pixman_over(state, pictures().opacity_random); }

// Arguments: 0 scalar, 1 SSE2, 2 AVX2.
#define KERNEL_SETS ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)

// Registration order sets report order, so each pixman reference prints just before the kernels it
// is compared with.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyPaletted) KERNEL_SETS;
BENCHMARK(BM_BlendedCopy) KERNEL_SETS;
BENCHMARK(BM_PixmanOverA8Sprite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaCopy32Sprite) KERNEL_SETS;
BENCHMARK(BM_AlphaCopy8Sprite) KERNEL_SETS;
BENCHMARK(BM_PixmanOverA8Random)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaCopy32Random) KERNEL_SETS;
BENCHMARK(BM_AlphaCopy8Random) KERNEL_SETS;
BENCHMARK(BM_Fill) KERNEL_SETS;
BENCHMARK(BM_TranslucentFill) KERNEL_SETS;

} // namespace
