// Where the picture goes in the client area, and which window sizes the sizing rules allow. Pure
// geometry: no window, no settings store; the Window class feeds it what it read.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace tavrin {

struct PlacementInput {
    int32_t picture_width = 640, picture_height = 480; // the screen page
    int32_t area_width = 640, area_height = 480;       // the client area, or the display in full screen
    bool full_screen = false;
    int full_screen_fit = 0; // "FullScreenFit": 0 unscaled, 1 uniform, 2 taller by 1.2, 3 full height, 4 as 3 but 1.05 wide at the left
    bool resizable = false;  // FREEFIXCLIENTAREA: the picture follows the client size
    bool half_size = false;  // the half-size window mode: a small window shows the picture at exactly half size
};

// Picture rectangle and scales for the given area; the rest of the area is black border.
Placement compute_placement(const PlacementInput& in);

// The sizing rules of the windowed mode: a requested client size is held between min and the
// desktop, and a size within 99..112 % of the natural width and 92..112 % of the natural height
// snaps back to the natural size.
struct SizeLimits {
    int32_t natural_width = 640, natural_height = 480;
    int32_t min_width = 320, min_height = 240;
    int32_t max_width = 1920, max_height = 1080;
};
void limit_client_size(const SizeLimits& limits, int32_t& width, int32_t& height);

// True when (x, y) of the client area lies on the picture; (px, py) is then the picture position.
bool client_to_picture(const Placement& p, int32_t picture_width, int32_t picture_height, int32_t x, int32_t y,
                       int32_t& px, int32_t& py);
void picture_to_client(const Placement& p, int32_t px, int32_t py, int32_t& x, int32_t& y);

} // namespace tavrin
