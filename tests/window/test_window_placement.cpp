// The picture's place in the client area and the windowed sizing rules.
#include <gtest/gtest.h>

#include "shell/window_placement.h"

namespace tavrin {
namespace {

// One row of the placement table: the input, then the expected picture rectangle in client
// coordinates and whether half-size presentation is expected.
struct PlacementCase {
    const char* what;
    PlacementInput in;
    int32_t x, y, width, height;
    bool half_size;
};

constexpr PlacementCase kPlacements[] = {
    // Windowed, fixed client area.
    {"fixed window, natural size", {640, 480, 640, 480, false, 0, false, false}, 0, 0, 640, 480, false},
    {"fixed window, larger client: centred", {640, 480, 800, 600, false, 0, false, false}, 80, 60, 640, 480, false},
    {"fixed window, smaller client: top-left", {640, 480, 500, 400, false, 0, false, false}, 0, 0, 640, 480, false},
    // Windowed, FREEFIXCLIENTAREA: uniform scale, centred.
    {"free size, wide client", {640, 480, 1000, 480, false, 0, true, false}, 180, 0, 640, 480, false},
    {"free size, tall client", {640, 480, 320, 600, false, 0, true, false}, 0, 180, 320, 240, false},
    {"free size, doubled", {640, 480, 1280, 960, false, 0, true, false}, 0, 0, 1280, 960, false},
    {"free size, 1.5x with borders", {800, 600, 1300, 900, false, 0, true, false}, 50, 0, 1200, 900, false},
    // Half-size window mode.
    {"half mode, small window", {1280, 960, 640, 480, false, 0, false, true}, 0, 0, 640, 480, true},
    {"half mode, odd size centred", {1280, 720, 700, 400, false, 0, false, true}, 30, 20, 640, 360, true},
    {"half mode, full window", {1280, 960, 1280, 960, false, 0, false, true}, 0, 0, 1280, 960, false},
    // Full screen, every FullScreenFit value on a 1280 x 800 display.
    {"fit 0: unscaled centred", {640, 480, 1280, 800, true, 0, false, false}, 320, 160, 640, 480, false},
    {"fit 1: uniform", {640, 480, 1280, 800, true, 1, false, false}, 106, 0, 1067, 800, false},
    {"fit 2: 1.2 taller", {640, 480, 1280, 800, true, 2, false, false}, 320, 112, 640, 576, false},
    {"fit 2: 1.3 taller for 1024 wide", {1024, 576, 1280, 800, true, 2, false, false}, 128, 25, 1024, 749, false},
    {"fit 3: full height", {640, 480, 1280, 800, true, 3, false, false}, 320, 0, 640, 800, false},
    {"fit 4: full height, 1.05 wide, left", {640, 480, 1280, 800, true, 4, false, false}, 0, 0, 672, 800, false},
    {"unknown fit: as 0", {640, 480, 1280, 800, true, 7, false, false}, 320, 160, 640, 480, false},
    // A display narrower than the picture gets the uniform fit whatever the setting.
    {"narrow display, fit 0", {1280, 720, 1024, 768, true, 0, false, false}, 0, 96, 1024, 576, false},
    {"narrow display, fit 3", {1280, 720, 1024, 768, true, 3, false, false}, 0, 96, 1024, 576, false},
    {"narrow display, fit 4", {1280, 720, 1024, 768, true, 4, false, false}, 0, 96, 1024, 576, false},
};

// Beyond the rectangle, the scale factors must equal the rounded size over the picture size, so
// fit 1 expects 1067 / 640 rather than an exact 5 / 3.
TEST(WindowPlacement, TableOfModes) {
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.what);
        Placement p = compute_placement(c.in);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.half_size, c.half_size);
        EXPECT_DOUBLE_EQ(p.sx, static_cast<double>(c.width) / c.in.picture_width);
        EXPECT_DOUBLE_EQ(p.sy, static_cast<double>(c.height) / c.in.picture_height);
    }
}

// Mapping works both ways between client pixels and picture pixels, and the mapping reports
// whether a client point lies on the picture.
TEST(WindowPlacement, ClientAndPictureCoordinatesRoundTrip) {
    PlacementInput in{640, 480, 1000, 480, false, 0, true, false}; // picture at x 180, unscaled
    Placement p = compute_placement(in);
    int32_t px = -1, py = -1;
    EXPECT_TRUE(client_to_picture(p, 640, 480, 180, 0, px, py));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    // 819 = 180 + 640 - 1 is the picture's last column in the client.
    EXPECT_TRUE(client_to_picture(p, 640, 480, 819, 479, px, py));
    EXPECT_EQ(px, 639);
    EXPECT_EQ(py, 479);
    // The black borders are outside the picture.
    EXPECT_FALSE(client_to_picture(p, 640, 480, 179, 10, px, py));
    // 820 is one column past the picture's right edge, in the right border.
    EXPECT_FALSE(client_to_picture(p, 640, 480, 820, 10, px, py));

    // At scale 2, client 201, 101 maps down to picture 100, 50. The reverse mapping gives 200,
    // 100, the first client pixel covering that picture pixel.
    Placement doubled = compute_placement({640, 480, 1280, 960, false, 0, true, false});
    EXPECT_TRUE(client_to_picture(doubled, 640, 480, 201, 101, px, py));
    EXPECT_EQ(px, 100);
    EXPECT_EQ(py, 50);
    int32_t cx = 0, cy = 0;
    picture_to_client(doubled, 100, 50, cx, cy);
    EXPECT_EQ(cx, 200);
    EXPECT_EQ(cy, 100);
    // The unscaled picture only shifts by the 180-pixel left border: 10 + 180 = 190, while y is
    // unchanged.
    picture_to_client(p, 10, 20, cx, cy);
    EXPECT_EQ(cx, 190);
    EXPECT_EQ(cy, 20);
}

// One sizing request: the client size asked for and the size expected after limiting.
struct SizeCase {
    const char* what;
    int32_t width, height;
    int32_t want_width, want_height;
};

// Natural 640 x 480 on a 1280 x 800 desktop: snapping covers widths 634..716 and heights 442..537.
constexpr SizeCase kSizes[] = {
    {"too small", 100, 100, 320, 240},
    {"too large", 4000, 3000, 1280, 800},
    {"just inside the snap: lowest", 634, 442, 640, 480},
    {"just inside the snap: highest", 716, 537, 640, 480},
    {"width below the snap", 633, 480, 633, 480},
    {"width above the snap", 717, 480, 717, 480},
    {"height below the snap", 640, 441, 640, 441},
    {"height above the snap", 640, 538, 640, 538},
    {"far from natural", 1000, 700, 1000, 700},
};

// The limits are, in order, the natural 640 x 480, the minimum 320 x 240 and the maximum 1280 x
// 800. Snapping to the natural size needs both dimensions inside their ranges. With only one
// inside, as in 633 x 480, the requested size is kept unchanged.
TEST(WindowPlacement, SizingLimitsAndSnap) {
    SizeLimits limits{640, 480, 320, 240, 1280, 800};
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.what);
        int32_t w = c.width, h = c.height;
        // Adjusts w and h in place.
        limit_client_size(limits, w, h);
        EXPECT_EQ(w, c.want_width);
        EXPECT_EQ(h, c.want_height);
    }
}

} // namespace
} // namespace tavrin
