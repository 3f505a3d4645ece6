// Picture decoding: the engine's own formats in megabytes of pixels per second, and loads of a
// 1280 x 720 photo-like picture (ImageMagick's plasma) through the engine's loader next to the
// libraries' own plain decode loops over the same file in the same run.
#include <benchmark/benchmark.h>

#include <png.h>
#include <jpeglib.h>
#ifdef TAVRIN_BENCH_SPNG
#include <spng.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "graphics/png_reader.h"
#include "graphics/rct_codec.h"
#include "support/imagemagick.h"
#include "support/test_platform.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;


// A greedy RC8 coder for the benchmark's input (the engine writes no RC8 files).
std::vector<uint8_t> encode_rc8(const std::vector<uint8_t>& px, int w) {
    // Each pair is an x and y step that becomes one linear backward offset, y times the width plus
    // x; with w = 1280, {0, -1} gives -1280, the pixel directly above, and {-1, 0} gives -1, the
    // pixel before.
    static const int kOffsets[16][2] = {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1},
                                        {-1, -1}, {-2, -1}, {-3, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}};
    // The first pixel goes out as a bare byte with no control byte, so the coding starts at n = 1
    // and px must not be empty.
    std::vector<uint8_t> out = {px[0]};
    // n is the next pixel to code; lit_start and lit mark the pending run of literal pixels that
    // flush writes out.
    size_t n = 1, lit_start = 1, lit = 0;
    // Writes pending literals as chunks of at most 127 pixels, each after a control byte of length
    // - 1 (0 to 126); a run of 300 becomes chunks of 127, 127 and 46.
    auto flush = [&] {
        while (lit > 0) {
            size_t run = std::min<size_t>(lit, 127);
            out.push_back(uint8_t(run - 1));
            out.insert(out.end(), px.begin() + long(lit_start), px.begin() + long(lit_start + run));
            lit_start += run;
            lit -= run;
        }
    };
    // Greedy: at each pixel, take the longest copy any offset gives, or else add the pixel to the
    // literal run.
    while (n < px.size()) {
        size_t best = 0;
        int best_k = 0;
        for (int k = 0; k < 16; ++k) {
            long off = long(kOffsets[k][1]) * w + kOffsets[k][0];
            // Skips offsets that do not point backwards or that point before the start of the
            // data. A copy may overlap the bytes it produces, so offset -1 over a run of equal
            // bytes matches the whole run.
            if (off >= 0 || long(n) + off < 0) continue;
            // The length cap of 65545 is 65535 + 10, the most that the two-byte length of a long
            // copy can hold.
            size_t len = 0;
            while (n + len < px.size() && len < 65545 && px[n + len] == px[size_t(long(n + len) + off)]) ++len;
            // The comparison is strict, so on equal lengths the earlier offset in the table wins.
            if (len > best) best = len, best_k = k;
        }
        // Copies shorter than 3 pixels are not coded; those pixels join the literal run.
        if (best < 3) {
            if (lit == 0) lit_start = n;
            ++lit, ++n;
            continue;
        }
        flush();
        // Long copy: a control byte with 7 in its low three bits, then best - 10 in two bytes, low
        // byte first; best = 300 gives 0x22, 0x01.
        if (best >= 10) {
            // Offset index 15 gives 0x80 + 120 + 7 = 0xFF, so every copy control byte stays in
            // 0x80..0xFF, above every literal control byte.
            out.push_back(uint8_t(0x80 + best_k * 8 + 7));
            out.push_back(uint8_t((best - 10) & 0xFF));
            out.push_back(uint8_t((best - 10) >> 8));
        } else {
            // Short copy: lengths 3 to 9 become low bits 0 to 6.
            out.push_back(uint8_t(0x80 + best_k * 8 + best - 3));
        }
        n += best;
    }
    flush();
    return out;
}

// The pictures, made once per run in a temporary game folder.
struct Fixture {
    // Every file is written under this folder.
    tavrin::test::TempDir dir;
    tavrin::test::TestPlatform platform{true};
    std::unique_ptr<tavrin::Engine> engine;
    // Stays false if any step of the setup fails; each benchmark then skips instead of running.
    bool ok = false;
    std::vector<uint8_t> rct_data, rc8_data;
    std::string png_path, jpg_path;

    // Builds a PNG with ImageMagick's convert, makes a JPEG from it, and encodes the same pixels
    // into the engine's two formats.
    Fixture() {
        std::string data = dir.slash() + "data/";
        std::filesystem::create_directories(data);
        png_path = data + "photo.png";
        jpg_path = data + "photo.jpg";
        std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        using tavrin::test::run_convert;
        // A fixed seed makes the plasma picture, and with it the compressed sizes, the same on
        // every run.
        if (run_convert({"-size", size, "-seed", "7", "plasma:fractal", "PNG24:" + png_path}) != 0) return;
        if (run_convert({png_path, "-quality", "90", jpg_path}) != 0) return;
        // The second copies let the load benchmarks alternate between two names.
        std::filesystem::copy_file(png_path, data + "photo2.png");
        std::filesystem::copy_file(jpg_path, data + "photo2.jpg");
        engine = std::make_unique<tavrin::Engine>(platform, dir.slash());
        engine->resources.mount("data");
        engine->graphics.pictures.cache().set_capacity(0); // every load decodes

        // The engine's formats from the same picture: RCT of its colours, RC8 of its green byte.
        auto rgba = tavrin::test::imagemagick_rgba(png_path);
        if (!rgba) return;
        // packed holds 3 bytes per pixel for RCT; grey holds 1 byte per pixel for RC8.
        std::vector<uint8_t> packed(size_t(kWidth) * kHeight * 3), grey(size_t(kWidth) * kHeight);
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            // Takes the first three bytes of each 4-byte pixel in reverse order.
            packed[i * 3 + 0] = uint8_t((*rgba)[i * 4 + 2]);
            packed[i * 3 + 1] = uint8_t((*rgba)[i * 4 + 1]);
            packed[i * 3 + 2] = uint8_t((*rgba)[i * 4 + 0]);
            grey[i] = uint8_t((*rgba)[i * 4 + 1]) & 0xF0; // fewer levels, as masks have
        }
        rct_data = tavrin::encode_rct_pixels(packed.data(), kWidth, kHeight);
        rc8_data = encode_rc8(grey, kWidth);
        ok = true;
    }
};

// Function-local static: the fixture is built on first use and then shared by every benchmark in
// the run.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RctDecode(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        if (!tavrin::decode_rct_pixels(f.rct_data, kWidth, kHeight, out.data())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the 4-byte decoded output, not the compressed input.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    state.counters["compressed_bytes"] = double(f.rct_data.size());
}
BENCHMARK(BM_RctDecode)->Unit(benchmark::kMillisecond);

void BM_Rc8Decode(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        if (!tavrin::decode_rc8_pixels(f.rc8_data, kWidth, kHeight, out.data())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.counters["compressed_bytes"] = double(f.rc8_data.size());
}
BENCHMARK(BM_Rc8Decode)->Unit(benchmark::kMillisecond);

void BM_RctEncode(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    // The encode input is built from decoded pixels rather than from the fixture's packed array,
    // which is not kept.
    tavrin::decode_rct_pixels(f.rct_data, kWidth, kHeight, out.data());
    std::vector<uint8_t> packed(size_t(kWidth) * kHeight * 3);
    // Keeps the first 3 of each 4 decoded bytes.
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) std::memcpy(&packed[i * 3], &out[i * 4], 3);
    // Each iteration builds and discards a new encoded buffer.
    for (auto _ : state) benchmark::DoNotOptimize(tavrin::encode_rct_pixels(packed.data(), kWidth, kHeight));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_RctEncode)->Unit(benchmark::kMillisecond);

// --- PNG --------------------------------------------------------------------------------------

// The engine's loader: file through the mount list, decode, a page of the caller's own. Two
// copies of the file alternate so that the decoder's memo never answers.
void BM_PngLoad(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    auto& g = f.engine->graphics;
    int i = 0;
    for (auto _ : state) {
        // Alternates between two file names on successive iterations.
        tavrin::PageId id = g.pictures.load_new(i++ % 2 ? "photo.png" : "photo2.png");
        g.pages.release(id, true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_PngLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// libpng's plain loop: stdio source, blue-green-red order, every row into one buffer.
void BM_PngPlainLibpng(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    std::vector<uint8_t> image(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        std::FILE* file = std::fopen(f.png_path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports errors by longjmp to this point; the benchmark is then marked skipped and
        // the loop ends.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, file);
        png_read_info(png, info);
        png_set_bgr(png);
        // A filler byte after each pixel makes rows of kWidth * 4 bytes, the stride used by the
        // row loop below.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        // Must follow the transform calls so that libpng applies them to the rows it returns.
        png_read_update_info(png, info);
        for (int y = 0; y < kHeight; ++y) png_read_row(png, image.data() + size_t(y) * kWidth * 4, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_PngPlainLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TAVRIN_BENCH_SPNG
// libspng's plain decode of the same file into RGBA8 (it has no blue-green-red output).
void BM_PngPlainSpng(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    std::vector<uint8_t> image(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        std::FILE* file = std::fopen(f.png_path.c_str(), "rb");
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_file(ctx, file);
        // The buffer size passed must match the RGBA8 output size, 4 bytes per pixel.
        if (spng_decode_image(ctx, image.data(), image.size(), SPNG_FMT_RGBA8, 0) != 0) state.SkipWithError("spng");
        spng_ctx_free(ctx);
        std::fclose(file);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_PngPlainSpng)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- JPEG -------------------------------------------------------------------------------------

void BM_JpegLoad(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    auto& g = f.engine->graphics;
    int i = 0;
    for (auto _ : state) {
        tavrin::PageId id = g.pictures.load_new(i++ % 2 ? "photo.jpg" : "photo2.jpg");
        g.pages.release(id, true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_JpegLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg's plain loop: stdio source, default (red-green-blue) output, one scanline at a time.
void BM_JpegPlainLibjpeg(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ImageMagick's convert is needed");
    std::vector<uint8_t> image(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        std::FILE* file = std::fopen(f.jpg_path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // The output is 3 bytes per pixel, so row y starts at y * kWidth * 3; output_scanline
            // moves forward one line per read.
            JSAMPROW row = image.data() + size_t(cinfo.output_scanline) * kWidth * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_JpegPlainLibjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
