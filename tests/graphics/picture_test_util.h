// A game folder with a "data" mount for picture tests, and byte comparisons against ImageMagick.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine.h"
#include "support/imagemagick.h"
#include "support/test_platform.h"

namespace tavrin::test {

class PictureTest : public testing::Test {
protected:
    PictureTest() : platform(true) {
        engine = std::make_unique<Engine>(platform, dir.slash());
        engine->resource_mode = ResourceMode::Development;
    }

    // The path of a file in the data folder.
    std::string data(const std::string& name) const { return dir.slash() + "data/" + name; }
    void write(const std::string& name, const std::string& bytes) { dir.write("data/" + name, bytes); }
    // Mounts (again) the data folder so that new files are found.
    void mount() { engine->resources.mount("data"); }

    // Runs convert with `args` and the output file `name` in the data folder last, behind the
    // output format prefix `format` ("PNG32:", "BMP3:", ...).
    void make(const std::string& name, std::vector<std::string> args, const std::string& format = "") {
        std::filesystem::create_directories(dir.slash() + "data");
        args.push_back(format + data(name));
        ASSERT_EQ(run_convert(args), 0) << "convert failed for " << name;
    }

    PictureLoader& loader() { return engine->graphics.pictures; }
    PageList& pages() { return engine->graphics.pages; }
    const Page& page(PageId id) {
        const Page* p = pages().find(id);
        EXPECT_NE(p, nullptr);
        static Page none;
        return p ? *p : none;
    }

    // Compares a 32-bit colour page (and the transparency page, when given) with ImageMagick's
    // decode of `file`. Returns the largest difference of a colour byte; transparency must match
    // exactly (255 - opacity), and without a transparency page every pixel must be opaque.
    int compare_with_imagemagick(const std::string& file, const Page& colour, const Page* transparency) {
        auto rgba = imagemagick_rgba(file);
        EXPECT_TRUE(rgba.has_value());
        if (!rgba) return 999;
        EXPECT_EQ(rgba->size(), size_t(colour.width) * colour.height * 4);
        if (rgba->size() != size_t(colour.width) * colour.height * 4) return 999;
        int worst = 0;
        int transparency_errors = 0;
        for (int y = 0; y < colour.height; ++y) {
            for (int x = 0; x < colour.width; ++x) {
                const auto* im = reinterpret_cast<const uint8_t*>(rgba->data()) + (size_t(y) * colour.width + x) * 4;
                const uint8_t* px = colour.row(y) + x * 4;
                uint8_t opacity = im[3];
                if (colour.bits_per_pixel == 32) {
                    EXPECT_EQ(px[3], 0);
                    worst = std::max({worst, std::abs(px[2] - im[0]), std::abs(px[1] - im[1]), std::abs(px[0] - im[2])});
                } else {
                    const uint8_t* pal = &colour.palette[size_t(colour.row(y)[x]) * 4];
                    worst = std::max({worst, std::abs(pal[2] - im[0]), std::abs(pal[1] - im[1]), std::abs(pal[0] - im[2])});
                }
                uint8_t expected = static_cast<uint8_t>(255 - opacity);
                uint8_t got = transparency ? transparency->row(y)[x] : 0;
                if (got != expected) ++transparency_errors;
            }
        }
        EXPECT_EQ(transparency_errors, 0) << file;
        return worst;
    }

    TempDir dir;
    TestPlatform platform;
    std::unique_ptr<Engine> engine;
};

#define SKIP_WITHOUT_CONVERT() \
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed"

} // namespace tavrin::test
