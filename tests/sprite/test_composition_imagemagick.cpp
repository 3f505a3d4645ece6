// Composition judged by ImageMagick: for stacks of sprites (alpha pages, translucency, the draw
// modes, clipping at the screen's edges, priority groups) the composed screen page equals
// ImageMagick compositing the same pictures in the same order. Exact, except where our formulas
// divide by 256 and ImageMagick's by 255 (alpha pages, translucency, multiply): there within 1,
// and within 2 where a sprite's level and its alpha page apply together (the level is added to
// the alpha byte before the division, ImageMagick subtracts it from the opacity).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/png_writer.h"
#include "sprite/sprite_test_util.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

struct Layer {
    std::string picture; // in the game's data folder
    int32_t x, y;
    int32_t transparency = 0;
    int32_t draw_mode = 0;
};

// What ImageMagick does with each layer: over with the picture's own alpha, or the compose
// operator of a draw mode. A translucent sprite's level adds to its alpha page's transparency,
// so its opacity is the picture's opacity less t / 255.
std::vector<std::string> imagemagick_stack(const std::string& folder, const std::vector<Layer>& layers) {
    std::vector<std::string> args{"-size", "640x480", "xc:black"};
    for (const Layer& l : layers) {
        args.push_back("(");
        args.push_back(folder + l.picture);
        if (l.transparency != 0) {
            char factor[32];
            std::snprintf(factor, sizeof factor, "%.6f%%", l.transparency * 100.0 / 255.0);
            for (const char* a : {"-alpha", "set", "-channel", "A", "-evaluate", "subtract"}) args.push_back(a);
            args.push_back(factor);
            args.push_back("+channel");
        }
        args.push_back(")");
        char geometry[48];
        std::snprintf(geometry, sizeof geometry, "%+d%+d", l.x, l.y);
        args.insert(args.end(), {"-geometry", geometry, "-compose"});
        args.push_back(l.draw_mode == 1 ? "plus" : l.draw_mode == 3 ? "multiply" : l.draw_mode == 4 ? "lighten" : "over");
        args.push_back("-composite");
    }
    return args;
}

class CompositionJudged : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
        data = f.h.dir.path() + "/data/";
        std::filesystem::create_directories(data);
        make("back.png", {"-size", "640x480", "gradient:#ff2040-#2060ff", "-depth", "8", "PNG24:"});
        make("chara.png", {"-size", "96x128", "xc:#f0d020", "(", "-size", "96x128", "radial-gradient:white-black", ")",
                           "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8", "PNG32:"});
        make("plate.png", {"-seed", "7", "-size", "200x100", "plasma:fractal", "-depth", "8", "PNG24:"});
        make("square.png", {"-size", "120x120", "xc:#30c060", "-depth", "8", "PNG24:"});
        make("stripe.png", {"-size", "300x60", "gradient:#000000-#ffffff", "-rotate", "90", "-depth", "8", "PNG24:"});
        f.e.resources.mount("data");
    }

    void make(const std::string& name, std::vector<std::string> args) {
        args.back() += data + name;
        ASSERT_EQ(run_convert(args), 0) << name;
    }

    // Places the layers as sprites (in creation order, each above the last) and composes.
    std::vector<int32_t> place(const std::vector<Layer>& layers) {
        std::vector<int32_t> ids;
        for (const Layer& l : layers) {
            int32_t id = f.call("sprite_create_file", {l.picture});
            EXPECT_NE(id, 0) << l.picture;
            if (l.draw_mode) f.call("page_drawmode", {int32_t(f.sprite(id).source), l.draw_mode});
            if (l.transparency) f.call("sprite_alfa_set", {id, l.transparency});
            f.call("sprite_move", {id, l.x, l.y});
            ids.push_back(id);
        }
        return ids;
    }

    // Largest difference of any colour byte between our screen and ImageMagick's stack.
    int compare(const std::vector<Layer>& order, const std::string& what) {
        f.frame(f.e.script.clock.now() + 1000);
        std::string ours_file = f.h.dir.path() + "/ours-" + what + ".png";
        std::string error;
        EXPECT_TRUE(write_png_file(*f.e.graphics.find_page(f.sprites.screen()), ours_file, error)) << error;
        std::string theirs_file = f.h.dir.path() + "/theirs-" + what + ".png";
        std::vector<std::string> args = imagemagick_stack(data, order);
        args.push_back("-depth");
        args.push_back("8");
        args.push_back("PNG24:" + theirs_file);
        EXPECT_EQ(run_convert(args), 0);
        auto ours = imagemagick_rgba(ours_file), theirs = imagemagick_rgba(theirs_file);
        if (!ours || !theirs || ours->size() != theirs->size()) {
            ADD_FAILURE() << "pictures missing or of different sizes";
            return 256;
        }
        int worst = 0;
        for (size_t i = 0; i < ours->size(); ++i) {
            if (i % 4 == 3) continue;
            int diff = std::abs(int(uint8_t((*ours)[i])) - int(uint8_t((*theirs)[i])));
            if (diff > worst && std::getenv("TAVRIN_DEBUG_DIFF"))
                std::fprintf(stderr, "diff %d at %zu,%zu byte %zu: ours %d theirs %d\n", diff, (i / 4) % 640, (i / 4) / 640, i % 4,
                             int(uint8_t((*ours)[i])), int(uint8_t((*theirs)[i])));
            worst = std::max(worst, diff);
        }
        return worst;
    }

    SpriteFixture f;
    std::string data;
};

TEST_F(CompositionJudged, AlphaPagesAndTheScreensEdges) {
    std::vector<Layer> layers{{"back.png", 0, 0},     {"chara.png", 40, 30},  {"chara.png", 590, 400},
                              {"chara.png", -50, -60}, {"plate.png", 500, -40}, {"square.png", -30, 420}};
    place(layers);
    EXPECT_LE(compare(layers, "alpha"), 1);
}

TEST_F(CompositionJudged, TranslucentSprites) {
    std::vector<Layer> layers{{"back.png", 0, 0}, {"plate.png", 100, 100, 128}, {"square.png", 150, 120, 40}};
    place(layers);
    EXPECT_LE(compare(layers, "translucent"), 1);
}

TEST_F(CompositionJudged, TranslucentSpritesWithAlphaPages) {
    std::vector<Layer> layers{{"back.png", 0, 0}, {"chara.png", 200, 90, 200}, {"chara.png", 400, 90, 60}};
    place(layers);
    EXPECT_LE(compare(layers, "translucent-alpha"), 2);
}

TEST_F(CompositionJudged, AddMode) {
    std::vector<Layer> add{{"back.png", 0, 0}, {"stripe.png", 30, 40, 0, 1}};
    place(add);
    EXPECT_EQ(compare(add, "add"), 0);
}

TEST_F(CompositionJudged, LightenMode) {
    std::vector<Layer> layers{{"back.png", 0, 0}, {"stripe.png", 300, 10, 0, 4}};
    place(layers);
    EXPECT_EQ(compare(layers, "lighten"), 0);
}

TEST_F(CompositionJudged, MultiplyMode) {
    std::vector<Layer> layers{{"back.png", 0, 0}, {"plate.png", 300, 200, 0, 3}};
    place(layers);
    EXPECT_LE(compare(layers, "multiply"), 1);
}

TEST_F(CompositionJudged, PriorityGroupsDecideTheOrder) {
    std::vector<Layer> made{{"back.png", 0, 0}, {"square.png", 100, 100}, {"plate.png", 140, 130},
                            {"chara.png", 120, 90}, {"stripe.png", 90, 150}};
    std::vector<int32_t> id = place(made);
    // square and plate form a group on top of everything; stripe joins it below plate; the
    // background goes to the bottom again.
    f.call("sprite_priority_high", {id[1]});
    f.call("sprite_priority_high_single", {id[2], id[1]});
    f.call("sprite_priority_low", {id[4], id[2]});
    f.call("sprite_priority_low", {id[0]});
    // Top to bottom now: plate, square, stripe, chara, back.
    std::vector<Layer> expected{made[0], made[3], made[4], made[1], made[2]};
    EXPECT_LE(compare(expected, "priority"), 1);
}

} // namespace
} // namespace tavrin::test
