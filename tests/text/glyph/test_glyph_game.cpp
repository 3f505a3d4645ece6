// Text drawn by compiled games with the fontout calls, headless under the virtual clock:
// every decoration type with and without anti-aliasing against a reference picture, and the
// glyph cache written at exit, read by the next run (same pixels) and refused when damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compiler/compiled_game.h"
#include "support/imagemagick.h"

namespace tavrin::test {
namespace {

const std::string kReferenceDir = std::string(TAVRIN_SOURCE_DIR) + "/tests/text/glyph/reference/";

// Nine rows, one per decoration (none, types 0 to 6 and 8, in red), anti-aliased on the left
// and not on the right, white text on brown.
const char* kDecorations = R"(
    var _bg = sprite_create(page_create(320, 240));
    var _p = sprite_get_page(_bg);
    grp_boxfill(_p, 0, 0, 320, 240, 0x204060);
    sprite_move(_bg, 0, 0);
    var _x = 4;
    var _mode = 1;
    while (_x < 300) {
        set_font_antialias(_mode);
        var _i = 0;
        while (_i < 9) {
            var _type = _i - 1;
            if (_i == 8) { _type = 8; }
            var _dec = -1;
            if (_type >= 0) { _dec = _type * 16777216 + 255; }
            fontout_locate(_p, _x, 2 + _i * 26);
            fontout_color(0xFFFFFF, _dec);
            fontout("あア漢字Ag。");
            _i = _i + 1;
        }
        _x = _x + 160;
        _mode = 0;
    }
    wait(200);
)";

// One line through the glyph cache: set_font_cache before the text.
const char* kCachedLine = R"(
    var _bg = sprite_create(page_create(160, 40));
    var _p = sprite_get_page(_bg);
    grp_boxfill(_p, 0, 0, 160, 40, 0x000000);
    sprite_move(_bg, 0, 0);
    set_font_antialias(1);
    set_font_cache("ＭＳ ゴシック", 20, 10);
    fontout_locate(_p, 2, 2);
    fontout("あいうAbc");
    wait(200);
)";

// Vertical writing (TATEGAKI 1): fontout_font and set_font_cache add the "@"; columns run
// down from the pen's x leftwards, with vertical forms of brackets, the long vowel mark, small
// kana and punctuation, and one-byte characters on their side.
const char* kVertical = R"(
    var _bg = sprite_create(page_create(120, 240));
    var _p = sprite_get_page(_bg);
    grp_boxfill(_p, 0, 0, 120, 240, 0x204060);
    sprite_move(_bg, 0, 0);
    set_font_antialias(1);
    set_font_cache("ＭＳ ゴシック", 20, 10);
    fontout_font("ＭＳ ゴシック", 20, 10);
    fontout_locate(_p, 110, 4);
    fontout("「ちょっと」ー、AB。");
    fontout_font("ＭＳ 明朝", 20, 10);
    fontout_color(0xFFFFFF, 16777471);
    fontout_locate(_p, 70, 4);
    fontout("『ァィゥ…』（縦）！");
    wait(200);
)";

struct ShotRun {
    ProgramResult play;
    std::string shot_path;
};

// Compiles the scene into `game` (once) and plays it, writing a screenshot at 100 ms.
ShotRun play(const TempDir& game, const char* scene, int width, int height, const std::string& shot_name = "shot.png",
             const std::string& extra_env = "") {
    if (!std::filesystem::exists(game.path() + "/scenario/start.tvs")) {
        game.write("fastdata/tavrin.env", "TITLEBAR Glyphs " + game.path().substr(game.path().rfind('/') + 1) +
                                              "\nSTARTUP start\nCLIENT_WIDTH " + std::to_string(width) +
                                              "\nCLIENT_HEIGHT " + std::to_string(height) + "\n" + extra_env);
        game.write("out/.keep", "");
        game.write("scenario/start.tvs", result_script(scene));
        ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
        EXPECT_EQ(compile.exit_code, 0) << compile.err;
    }
    ShotRun run;
    run.shot_path = game.path() + "/" + shot_name;
    TempDir settings;
    run.play = run_program("tavrin", {"--headless", "--virtual-clock", "--run-ms=60000", "--settings-dir=" + settings.path(),
                                      "--screenshot=100:" + run.shot_path, game.path()});
    return run;
}

std::string decoded(const std::string& png) {
    return imagemagick_rgba(png).value_or("(unreadable)");
}

// Compares a screenshot with its reference; TAVRIN_UPDATE_REFERENCES=1 replaces the reference.
void expect_reference(const std::string& shot, const std::string& reference_name) {
    const std::string reference = kReferenceDir + reference_name;
    if (std::getenv("TAVRIN_UPDATE_REFERENCES")) std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(std::filesystem::exists(reference)) << reference;
    EXPECT_EQ(decoded(shot), decoded(reference)) << shot << " differs from " << reference;
}

TEST(GlyphGame, DecorationsMatchTheReference) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir game;
    ShotRun run = play(game, kDecorations, 320, 240);
    ASSERT_EQ(run.play.exit_code, 0) << run.play.err;
    expect_reference(run.shot_path, "decorations.png");
    // Outside judgement besides the reference: white text, red decoration, on the background.
    std::string rgba = decoded(run.shot_path);
    ASSERT_EQ(rgba.size(), 320u * 240 * 4);
    bool white = false, red = false;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        white |= r == 255 && g == 255 && b == 255;
        red |= r == 255 && g == 0 && b == 0;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(red);
}

TEST(GlyphGame, VerticalWritingMatchesTheReference) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir game;
    ShotRun run = play(game, kVertical, 120, 240, "shot.png", "TATEGAKI 1\n");
    ASSERT_EQ(run.play.exit_code, 0) << run.play.err;
    expect_reference(run.shot_path, "vertical.png");
    // The vertical face has its own cache file, written at exit.
    EXPECT_TRUE(std::filesystem::exists(game.path() + "/savedata/fc_@ＭＳ ゴシック_040x080.fcd"));
}

std::string cache_file(const TempDir& game) {
    // fc_ＭＳ ゴシック_040x080.fcd in the save folder (UTF-8 on disk).
    return game.path() + "/savedata/fc_ＭＳ ゴシック_040x080.fcd";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void put_u32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(GlyphGame, FontCacheIsWrittenReadAndDistrusted) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir game;
    ShotRun cold = play(game, kCachedLine, 160, 40, "cold.png");
    ASSERT_EQ(cold.play.exit_code, 0) << cold.play.err;
    const std::string written = read_file(cache_file(game));
    // Six characters of 20 rows: three full-width of 20 columns and three one-byte of 10.
    ASSERT_EQ(written.size(), 327960u + 4 + 3 * 400 + 3 * 200) << "the fresh cache was written at exit";
    expect_reference(cold.shot_path, "cached_line.png");

    ShotRun warm = play(game, kCachedLine, 160, 40, "warm.png");
    ASSERT_EQ(warm.play.exit_code, 0) << warm.play.err;
    EXPECT_EQ(decoded(warm.shot_path), decoded(cold.shot_path)) << "the cache gives the same pixels";
    EXPECT_EQ(read_file(cache_file(game)), written) << "an unchanged cache is not rewritten";

    // The cache is really used: a glyph blacked out in the file shows up blacked out... in white.
    std::string inked = written;
    const size_t offsets_at = 268 + 65536;
    const uint16_t a_index = 0xA082; // あ
    uint32_t a_offset = uint8_t(inked[offsets_at + 4 * a_index]) | uint8_t(inked[offsets_at + 4 * a_index + 1]) << 8;
    ASSERT_GE(a_offset, 4u);
    for (size_t k = 0; k < 400; ++k) inked[327960 + a_offset + k] = 0;
    write_file(cache_file(game), inked);
    ShotRun used = play(game, kCachedLine, 160, 40, "used.png");
    ASSERT_EQ(used.play.exit_code, 0) << used.play.err;
    EXPECT_EQ(imagemagick_pixel(used.shot_path, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(imagemagick_pixel(used.shot_path, 21, 21), 0xFFFFFFu);
    EXPECT_EQ(imagemagick_pixel(cold.shot_path, 2, 2), 0x000000u);

    // Damaged caches are ignored: the text is rasterised again and the cache rewritten.
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string bad_used = written, bad_offset = written, bad_width = written;
    put_u32(bad_used, 327952, 0x7FFFFFFF);
    put_u32(bad_offset, offsets_at + 4 * a_index, static_cast<uint32_t>(written.size()));
    bad_width[268 + 'A'] = static_cast<char>(255);
    const Damage kDamages[] = {
        {"truncated", written.substr(0, written.size() - 7)},
        {"only a header", written.substr(0, 1000)},
        {"used beyond the file", bad_used},
        {"offset beyond the data", bad_offset},
        {"width beyond the data", bad_width},
    };
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        write_file(cache_file(game), d.bytes);
        ShotRun again = play(game, kCachedLine, 160, 40, "damaged.png");
        ASSERT_EQ(again.play.exit_code, 0) << again.play.err;
        EXPECT_EQ(decoded(again.shot_path), decoded(cold.shot_path));
        EXPECT_EQ(read_file(cache_file(game)), written) << "rebuilt and written again";
    }
}

TEST(GlyphGame, MissingPagesAndFontFilesAreReported) {
    TempDir game;
    game.write("fastdata/tavrin.env", "TITLEBAR Glyphs reports " + game.path().substr(game.path().rfind('/') + 1) +
                                          "\nSTARTUP start\n");
    game.write("out/.keep", "");
    // A font file in font/ registers quietly; a missing one is reported.
    std::filesystem::create_directories(game.path() + "/font");
    std::filesystem::copy_file("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", game.path() + "/font/extra.ttf");
    game.write("scenario/start.tvs", result_script(R"(
        var _p = page_create(100, 40);
        page_release(_p);
        fontout_locate(_p, 0, 0);
        load_font("extra.ttf");
        load_font("nothing.ttf");
        var _q = page_create(100, 40);
        fontout_locate(_q, 0, 0);
        page_release(_q);
        fontout("x");
        put("done");
    )"));
    ProgramResult compile = run_program("tavrinc", {game.path() + "/scenario/start.tvs"});
    ASSERT_EQ(compile.exit_code, 0) << compile.err;
    TempDir settings;
    ProgramResult play = run_program("tavrin", {"--headless", "--virtual-clock", "--answer=retry", "--run-ms=60000",
                                                "--settings-dir=" + settings.path(), game.path()});
    EXPECT_EQ(play.exit_code, 0) << play.err;
    EXPECT_EQ(game.read("out/result.txt"), "done\n");
    EXPECT_NE(play.err.find("fontout_locate: 出力先ページが存在しません"), std::string::npos) << play.err;
    EXPECT_NE(play.err.find("fontout: 出力先ページが存在しません"), std::string::npos) << play.err;
    EXPECT_NE(play.err.find("load_font: ファイル[nothing.ttf]が存在しません"), std::string::npos) << play.err;
    EXPECT_EQ(play.err.find("extra.ttf"), std::string::npos) << play.err;
}

} // namespace
} // namespace tavrin::test
