// Sound benchmarks.
//  - Mix: CPU time to decode and mix 8 simultaneous Ogg Vorbis streams for 60 s of audio through
//    the stream engine and the mixer (virtual clock, null output), next to oggdec decoding the
//    same files in the same run (its children's CPU time). Reported as a share of one core.
//  - Underruns: a real SDL audio device (SDL_AUDIODRIVER=dummy unless set) and the stream thread
//    play 4 streams while the calling thread loads a large PNG picture again and again; counts
//    the times a stream's play position outran its data.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <span>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "graphics/png_reader.h"
#include "graphics/page.h"
#include "platform/audio_null.h"
#include "platform/sdl/sdl_audio.h"
#include "sound/sound_source.h"
#include "sound/stream_engine.h"
#include "sound/sound_test_util.h"
#include "support/test_platform.h"

namespace {

using namespace tavrin;
using namespace tavrin::test;

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct OggSet {
    TempDir dir;
    std::vector<std::string> paths;
    OggSet() {
        // Eight different 20 s pieces; the streams loop them to fill 60 s.
        for (int i = 0; i < 8; ++i) {
            std::string wav = dir.slash() + "s" + std::to_string(i) + ".wav";
            std::string ogg = dir.slash() + "s" + std::to_string(i) + ".ogg";
            shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 20 sine " + std::to_string(220 + 55 * i) +
                  " pinknoise vol 0.3");
            shell("oggenc -Q -q 4 -o " + ogg + " " + wav);
            paths.push_back(ogg);
        }
    }
};

void BM_MixEightOggStreams60s(benchmark::State& state) {
    OggSet set;
    std::map<std::string, std::string> files;
    for (size_t i = 0; i < set.paths.size(); ++i) files["s" + std::to_string(i) + ".ogg"] = read_file(set.paths[i]);
    for (auto _ : state) {
        uint32_t now = 1;
        NullAudioOutput output;
        StreamEngine engine(
            [&](const std::string& name, bool) -> std::unique_ptr<ByteSource> {
                return std::make_unique<MemoryByteSource>(bytes_of(files[name]));
            },
            [&] { return now; });
        engine.open(output, false);
        for (size_t i = 0; i < set.paths.size(); ++i) {
            StreamStart start;
            start.name = "s" + std::to_string(i) + ".ogg";
            start.loop = 1;
            start.volume = 300;
            start.pan = static_cast<int>(i) * 2000 - 7000;
            start.pan_set = true;
            engine.create(start);
        }
        double before = cpu_seconds(RUSAGE_SELF);
        while (now < 60001) {
            now += 10;
            engine.pump(now);
        }
        double ours = cpu_seconds(RUSAGE_SELF) - before;
        double children_before = cpu_seconds(RUSAGE_CHILDREN);
        // oggdec decodes 20 s per file; three times over is the same 60 s of audio.
        for (int pass = 0; pass < 3; ++pass)
            for (const std::string& p : set.paths) shell("oggdec -Q -o /dev/null " + p);
        double theirs = cpu_seconds(RUSAGE_CHILDREN) - children_before;
        state.SetIterationTime(ours);
        state.counters["engine_cpu_s"] = ours;
        state.counters["oggdec_cpu_s"] = theirs;
        state.counters["engine/oggdec"] = ours / theirs;
        state.counters["pct_of_core"] = 100.0 * ours / 60.0;
        state.counters["underruns"] = static_cast<double>(engine.underruns());
    }
}
BENCHMARK(BM_MixEightOggStreams60s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UnderrunsWhilePicturesLoad(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    OggSet set;
    TempDir pictures;
    std::string png = pictures.slash() + "big.png";
    shell("convert -size 2500x2500 plasma:fractal -depth 8 png24:" + png); // 8 bits per channel: the engine reads those
    std::string png_bytes = read_file(png);
    std::map<std::string, std::string> files;
    for (size_t i = 0; i < 4; ++i) files["s" + std::to_string(i) + ".ogg"] = read_file(set.paths[i]);
    for (auto _ : state) {
        SdlAudioOutput output;
        auto start_time = std::chrono::steady_clock::now();
        auto clock = [&] {
            return static_cast<uint32_t>(
                1 + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time).count());
        };
        StreamEngine engine(
            [&](const std::string& name, bool) -> std::unique_ptr<ByteSource> {
                return std::make_unique<MemoryByteSource>(bytes_of(files[name]));
            },
            clock);
        if (!engine.open(output, true)) {
            state.SkipWithError("no SDL audio device");
            return;
        }
        for (size_t i = 0; i < 4; ++i) {
            StreamStart start;
            start.name = "s" + std::to_string(i) + ".ogg";
            start.loop = 1;
            engine.create(start);
        }
        std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(png_bytes.data()), png_bytes.size());
        int loads = 0;
        while (clock() < 15000) {
            PageList pages;
            Page* page = nullptr;
            auto target = [](void* context, const PngHeader& h) -> PngTarget {
                auto* p = static_cast<std::pair<PageList*, Page**>*>(context);
                *p->second = p->first->create(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), 32);
                return *p->second ? PngTarget{(*p->second)->pixels(), static_cast<size_t>((*p->second)->stride)} : PngTarget{};
            };
            std::pair<PageList*, Page**> context{&pages, &page};
            PngHeader header;
            if (read_png(file, 4096, header, target, &context) != PngResult::Ok) {
                state.SkipWithError("the picture does not load");
                return;
            }
            ++loads;
        }
        state.counters["picture_loads"] = loads;
        state.counters["underruns"] = static_cast<double>(engine.underruns());
        engine.close();
    }
}
BENCHMARK(BM_UnderrunsWhilePicturesLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
