// Picture decoding checked against ImageMagick: pictures of every supported kind are made with
// `convert`, loaded by the engine and compared byte for byte with ImageMagick's own decode.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/picture_test_util.h"
#include "tavrin_messages.h"

namespace tavrin::test {
namespace {

// The sources every variant is made from: a plasma picture and the same with a gradient opacity.
class ImageMagickPictures : public PictureTest {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CONVERT();
        // The 37x23 plasma with a fixed seed gives the same picture on each run. The grey and
        // green squares are the exact colours that the grey_trns and rgb_trns cases later make
        // transparent.
        make("src_rgb.png", {"-size", "37x23", "-seed", "3", "plasma:fractal", "-fill", "gray(128)", "-draw",
                             "rectangle 2,2 6,6", "-fill", "rgb(10,200,30)", "-draw", "rectangle 9,3 14,8"});
        // This is the RGB source with a white-to-black gradient copied into its opacity, so its
        // alpha changes from row to row down the picture.
        make("src_rgba.png",
             {data("src_rgb.png"), "(", "-size", "37x23", "gradient:white-black", ")", "-alpha", "off", "-compose",
              "copy_opacity", "-composite"},
             "PNG32:");
    }

    // File header facts, so that each case really is the variant it claims to be.
    struct PngFacts {
        // These are the bit depth, colour type and interlace method, as stored in the PNG IHDR
        // chunk.
        int depth, type, interlace;
        // Records whether a tRNS chunk appears anywhere in the file.
        bool trns;
    };
    // Reads raw header bytes. After the 8-byte signature and the IHDR length and name, bytes 24,
    // 25 and 28 are the bit depth, colour type and interlace method. The tRNS check is a plain
    // substring search over the whole file.
    PngFacts png_facts(const std::string& name) {
        std::string d = dir.read("data/" + name);
        return {uint8_t(d.at(24)), uint8_t(d.at(25)), uint8_t(d.at(28)), d.find("tRNS") != std::string::npos};
    }
};

// One PNG variant: the convert arguments and output prefix that make it, plus what its header and
// the loader must then show.
struct PngCase {
    const char* name;
    std::vector<std::string> args; // with the source as "RGB" or "RGBA"
    std::string format;            // ImageMagick's output prefix
    // The PNG colour type the header must carry: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
    // RGBA.
    int type;
    // Set for the palette, grey and RGB cases that mark transparency with a tRNS chunk instead of
    // an alpha channel.
    bool trns;
    bool transparency; // the engine makes a transparency page
};

// Eight base variants, then the same eight again with interlacing, sixteen cases in all.
std::vector<PngCase> png_cases() {
    std::vector<PngCase> base = {
        {"grey", {"RGB", "-colorspace", "gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"}, "", 0,
         false, false},
        {"grey_alpha", {"RGBA", "-colorspace", "gray", "-define", "png:color-type=4", "-define", "png:bit-depth=8"},
         "", 4, false, true},
        {"rgb", {"RGB", "-define", "png:color-type=2", "-define", "png:bit-depth=8"}, "", 2, false, false},
        {"rgba", {"RGBA", "-define", "png:color-type=6", "-define", "png:bit-depth=8"}, "", 6, false, true},
        {"palette", {"RGB", "-colors", "50", "-define", "png:bit-depth=8"}, "PNG8:", 3, false, false},
        {"palette_trns", {"RGBA", "-colors", "50", "-define", "png:bit-depth=8"}, "PNG8:", 3, true, true},
        {"grey_trns",
         {"RGB", "-colorspace", "gray", "-transparent", "gray(128)", "-define", "png:color-type=0", "-define",
          "png:bit-depth=8"},
         "", 0, true, true},
        {"rgb_trns",
         {"RGB", "-transparent", "rgb(10,200,30)", "-define", "png:color-type=2", "-define", "png:bit-depth=8"}, "",
         2, true, true},
    };
    std::vector<PngCase> all = base;
    // c is a copy, so the base entries are left as they are. A null name marks the interlaced
    // copies, and the test both names and checks them by that mark.
    for (PngCase c : base) { // every variant again, Adam7-interlaced
        c.name = nullptr;
        c.args.insert(c.args.end(), {"-interlace", "PNG"});
        all.push_back(c);
    }
    return all;
}

TEST_F(ImageMagickPictures, PngVariantsMatch) {
    int index = 0;
    for (const PngCase& c : png_cases()) {
        // The running index keeps file names unique. For example, the first case becomes grey0 and
        // the first interlaced one becomes interlaced8.
        std::string name = std::string(c.name ? c.name : "interlaced") + std::to_string(index++);
        SCOPED_TRACE(name);
        std::vector<std::string> args = c.args;
        // The first argument is only a placeholder for the source and is swapped for the real path
        // here.
        args[0] = data(args[0] == "RGB" ? "src_rgb.png" : "src_rgba.png");
        make(name + ".png", args, c.format);
        PngFacts facts = png_facts(name + ".png");
        // These header checks prove that ImageMagick really wrote the claimed variant before the
        // loader is judged on it.
        ASSERT_EQ(facts.depth, 8);
        ASSERT_EQ(facts.type, c.type);
        ASSERT_EQ(facts.trns, c.trns);
        // Interlace method 1 is Adam7, expected exactly for the copies that have no name.
        ASSERT_EQ(facts.interlace, c.name ? 0 : 1);
        mount();

        // Whatever its PNG form, every variant must come out as a 32-bit page of the source's
        // size.
        PageId colour = loader().load_new(name + ".png");
        const Page& p = page(colour);
        ASSERT_EQ(p.bits_per_pixel, 32);
        ASSERT_EQ(p.width, 37);
        ASSERT_EQ(p.height, 23);
        // Opacity, whether from an alpha channel or a tRNS chunk, appears as a companion named
        // after the picture with a trailing underscore. Opaque variants must resolve to nothing.
        auto companion = loader().resolve(name + "_");
        EXPECT_EQ(companion.has_value(), c.transparency);
        const Page* alpha = nullptr;
        if (companion) {
            EXPECT_EQ(*companion, name + "_.png");
            PageId a = loader().load_new(*companion);
            alpha = &page(a);
            EXPECT_TRUE(alpha->is_8bit);
            // The companion is an 8-bit page whose palette is a grey ramp with four bytes per
            // entry, so entry 77 starts with 77.
            EXPECT_EQ(alpha->palette[77 * 4], 77); // grey palette
        }
        // compare_with_imagemagick returns the largest difference it finds, so 0 demands a
        // byte-for-byte match of the colour page and of any companion.
        EXPECT_EQ(compare_with_imagemagick(data(name + ".png"), p, alpha), 0);
    }
    // No variant may raise a message box.
    EXPECT_TRUE(platform.boxes.empty());
}

// 16-bit PNGs are not decoded. The loader still returns a 1x1 page and raises exactly one box
// whose text and caption are both kPngError.
TEST_F(ImageMagickPictures, SixteenBitPngIsRefusedWithAReportAndATinyPage) {
    make("deep.png", {data("src_rgb.png"), "-depth", "16"}, "PNG48:");
    ASSERT_EQ(png_facts("deep.png").depth, 16);
    mount();
    PageId id = loader().load_new("deep.png");
    EXPECT_EQ(page(id).width, 1);
    EXPECT_EQ(page(id).height, 1);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0], msg::kPngError);
    EXPECT_EQ(platform.captions[0], msg::kPngError);
}

} // namespace
} // namespace tavrin::test

namespace tavrin::test {
namespace {

// A BMP written here, for the variants ImageMagick does not write: 40-byte header, 24 or 32 bits,
// rows top-down (negative height) or bottom-up. `rgba` is ImageMagick's byte order.
std::string handmade_bmp(const std::string& rgba, int w, int h, int bits, bool top_down, bool keep_opacity) {
    // BMP rows are padded to a multiple of 4 bytes. At 24 bits, 37 pixels need 111 bytes and get
    // 112; at 32 bits they take exactly 148.
    int row_bytes = ((w * bits + 31) / 32) * 4;
    // The file holds 54 bytes of headers (14 for the file header, 40 for the info header),
    // followed by the pixel rows, all starting zeroed.
    std::string out(54 + size_t(row_bytes) * h, '\0');
    // Writes v little-endian at byte offset at.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    // Writes the file size at offset 2, the pixel data offset 54 at 10 and the header size 40 at
    // 14, then the width and height.
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A negative height marks rows stored top-down.
    put32(22, uint32_t(top_down ? -h : h));
    // Sets one plane at offset 26 and the bit count at 28. The compression field and the rest of
    // the header stay zero.
    out[26] = 1;
    out[28] = char(bits);
    for (int y = 0; y < h; ++y) {
        // Source row y goes to file row y when top-down and to h - 1 - y otherwise, so both
        // layouts describe the same picture.
        size_t row = 54 + size_t(top_down ? y : h - 1 - y) * row_bytes;
        for (int x = 0; x < w; ++x) {
            const char* s = &rgba[(size_t(y) * w + x) * 4];
            char* d = &out[row + size_t(x) * (bits / 8)];
            // BMP stores blue, green, red, so the source's first and third bytes swap places.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            // With keep_opacity false, the fourth byte is 0 for every pixel. The plain32 case
            // expects such a file to give no companion.
            if (bits == 32) d[3] = keep_opacity ? s[3] : 0;
        }
    }
    return out;
}

TEST_F(ImageMagickPictures, BmpVariantsMatch) {
    // ImageMagick's own RGBA decode of each source supplies the pixel data for the handmade files.
    auto rgb = imagemagick_rgba(data("src_rgb.png"));
    auto rgba = imagemagick_rgba(data("src_rgba.png"));
    ASSERT_TRUE(rgb && rgba);
    make("pal8.bmp", {data("src_rgb.png"), "-colors", "50", "-type", "Palette", "-compress", "None"}, "BMP3:");
    make("tc24.bmp", {data("src_rgb.png"), "-type", "TrueColor"}, "BMP3:");
    make("alpha32.bmp", {data("src_rgba.png")}, "BMP:");                                  // 124-byte header
    make("alpha32v3.bmp", {data("src_rgba.png"), "-define", "bmp3:alpha=true"}, "BMP3:"); // 40-byte header
    make("core24.bmp", {data("src_rgb.png"), "-type", "TrueColor"}, "BMP2:");             // 12-byte header
    make("core8.bmp", {data("src_rgb.png"), "-colors", "50", "-type", "Palette"}, "BMP2:");
    // Top-down files at 24 and 32 bits, plus a bottom-up 32-bit file whose fourth byte is always
    // zero.
    write("topdown24.bmp", handmade_bmp(*rgb, 37, 23, 24, true, false));
    write("topdown32.bmp", handmade_bmp(*rgba, 37, 23, 32, true, true));
    write("plain32.bmp", handmade_bmp(*rgb, 37, 23, 32, false, false));
    mount();

    // Each file's expected info header size and bit count, and whether it must yield a companion.
    struct Case {
        const char* file;
        int header_size, bits;
        bool transparency;
    } cases[] = {
        {"pal8.bmp", 40, 8, false},       {"tc24.bmp", 40, 24, false},    {"alpha32.bmp", 124, 32, true},
        {"alpha32v3.bmp", 40, 32, true},  {"core24.bmp", 12, 24, false},  {"core8.bmp", 12, 8, false},
        {"topdown24.bmp", 40, 24, false}, {"topdown32.bmp", 40, 32, true}, {"plain32.bmp", 40, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = dir.read(std::string("data/") + c.file);
        // Byte 14 is the info header size, which tells the three header generations apart.
        ASSERT_EQ(uint8_t(bytes.at(14)), c.header_size);
        // The bit count sits at offset 24 in the 12-byte core header and at 28 in the larger ones.
        ASSERT_EQ(uint8_t(bytes.at(c.header_size == 12 ? 24 : 28)), c.bits);
        if (c.header_size != 12) {
            // Compression 3 (bitfields) comes with the 124-byte header; the 40-byte files must
            // show 0, uncompressed.
            ASSERT_EQ(uint8_t(bytes.at(30)), c.header_size == 124 ? 3 : 0); // no RLE
        }

        int32_t w = 0, h = 0;
        // picture_size must report the same 37x23 the decoded page has.
        ASSERT_TRUE(loader().picture_size(c.file, w, h));
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23); // top-down pictures too
        PageId id = loader().load_new(c.file);
        const Page& p = page(id);
        // Palette BMPs stay 8-bit pages; 24- and 32-bit files become 32-bit pages.
        EXPECT_EQ(p.bits_per_pixel, c.bits == 8 ? 8 : 32);
        // Companion names are built from the name without its extension, so alpha32.bmp is looked
        // up as alpha32_.
        std::string base = PictureLoader::base_name(c.file);
        auto companion = loader().resolve(base + "_");
        EXPECT_EQ(companion.has_value(), c.transparency);
        const Page* alpha = companion ? &page(loader().load_new(*companion)) : nullptr;
        EXPECT_EQ(compare_with_imagemagick(data(c.file), p, alpha), 0);
        // Only the 8-bit palette files count as not full colour.
        EXPECT_EQ(loader().is_full_colour(c.file), c.bits != 8);
    }
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(ImageMagickPictures, JpegColourAndGreyStayWithinOneStep) {
    // A quality-92 colour JPEG and a one-component greyscale one, both made from the same source.
    make("photo.jpg", {data("src_rgb.png"), "-quality", "92"});
    make("grey.jpg", {data("src_rgb.png"), "-colorspace", "gray", "-type", "Grayscale", "-quality", "92"});
    std::string grey = dir.read("data/grey.jpg");
    // One component in the frame header: the grey picture really is grey.
    size_t sof = grey.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After the SOF0 marker come a 2-byte length, the precision byte, then the 2-byte height and
    // width, so sof + 9 is the component count.
    ASSERT_EQ(grey.at(sof + 9), 1);
    mount();
    for (const char* file : {"photo.jpg", "grey.jpg"}) {
        SCOPED_TRACE(file);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(loader().picture_size(file, w, h));
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        PageId id = loader().load_new(file);
        // The largest difference is printed for information; up to one step is accepted for the
        // lossy format.
        int worst = compare_with_imagemagick(data(file), page(id), nullptr);
        std::printf("[ info     ] %s: largest difference from ImageMagick %d\n", file, worst);
        EXPECT_LE(worst, 1);
        if (std::string(file) == "grey.jpg") {
            const Page& p = page(id);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const uint8_t* px = p.row(y) + x * 4;
                    // A grey JPEG must give equal blue, green and red bytes in every pixel.
                    ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]);
                }
        }
    }
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(ImageMagickPictures, CompanionsFollowTheirPictures) {
    // ev01 has alpha and bg01 has none. ch01 is a 40-byte-header BMP with alpha. own has a real
    // file own_.png made beside it.
    make("ev01.png", {data("src_rgba.png")}, "PNG32:");
    make("bg01.png", {data("src_rgb.png")}, "PNG24:");
    make("ch01.bmp", {data("src_rgba.png"), "-define", "bmp3:alpha=true"}, "BMP3:");
    make("own.png", {data("src_rgba.png")}, "PNG32:");
    make("own_.png", {data("src_rgb.png"), "-colorspace", "gray"}, "PNG24:");
    mount();
    EXPECT_EQ(loader().resolve("ev01_"), std::optional<std::string>("ev01_.png"));
    EXPECT_EQ(loader().resolve("bg01_"), std::nullopt); // no transparency: no companion
    // The companion takes the picture's own extension, .bmp here.
    EXPECT_EQ(loader().resolve("ch01_"), std::optional<std::string>("ch01_.bmp"));
    // A companion file of its own wins over the rule and loads as the picture it is.
    EXPECT_EQ(loader().resolve("own_"), std::optional<std::string>("own_.png"));
    // own_.png is a 24-bit grey file, so it loads as a 32-bit page rather than as an 8-bit opacity
    // mask.
    EXPECT_EQ(page(loader().load_new("own_.png")).bits_per_pixel, 32);

    // ev01's RGBA is the reference for both generated companions, since ch01 was made from the
    // same RGBA source.
    auto rgba = imagemagick_rgba(data("ev01.png"));
    ASSERT_TRUE(rgba);
    for (const char* companion : {"ev01_.png", "ch01_.bmp"}) {
        SCOPED_TRACE(companion);
        const Page& a = page(loader().load_new(companion));
        // A generated companion is an 8-bit page with the picture's width.
        ASSERT_TRUE(a.is_8bit);
        ASSERT_EQ(a.width, 37);
        // Each companion byte is 255 minus the alpha: opaque 255 gives 0, alpha 200 gives 55, and
        // fully clear 0 gives 255.
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                ASSERT_EQ(a.row(y)[x], 255 - uint8_t((*rgba)[(size_t(y) * 37 + x) * 4 + 3]));
        int32_t w = 0, h = 0;
        // No file with either companion's name was written, yet picture_size still reports the
        // picture's 37x23.
        EXPECT_TRUE(loader().picture_size(companion, w, h));
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
    }
    EXPECT_TRUE(platform.boxes.empty());
}

} // namespace
} // namespace tavrin::test
