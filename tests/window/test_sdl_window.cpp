// The SDL window on a virtual X server: what present() puts on the screen (grabbed with
// ImageMagick's import) in both presentation paths, windowed, resized and full screen, and the
// events that xdotool's keys and clicks become.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/draw/hq_scaler.h"
#include "graphics/draw/worker_pool.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/presentation_scaler.h"
#include "shell/window_placement.h"
#include "window/xvfb_support.h"

namespace tavrin {
namespace {

using test::Grab;

// --- In the parent: run the DISABLED_ suites below on a virtual display ------------------------

// Each child test runs in a process of its own: SDL cannot always be started a second time in
// one process after a renderer has run.
TEST(SdlWindow, RunsOnAVirtualDisplay) {
    if (!test::on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    for (const char* tool : {"xdotool", "import"})
        ASSERT_TRUE(test::on_path(tool)) << tool << " is needed beside xvfb-run";
    for (const char* child : {"SoftwarePathPresentsWindowedResizedAndFullScreen",
                              "RendererPathPresentsWindowedResizedAndFullScreen", "HalfSizeModeShowsTheTwoToOneReduction",
                              "KeysAndClicksArriveAsPlatformEvents"}) {
        SCOPED_TRACE(child);
        test::Captured run = test::run_under_xvfb({std::filesystem::read_symlink("/proc/self/exe").string(),
                                                   "--gtest_also_run_disabled_tests",
                                                   std::string("--gtest_filter=DISABLED_SdlOnXvfb.") + child});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    }
}

// --- In the child, on the virtual display --------------------------------------------------------

constexpr int kW = 320, kH = 240, kBlock = 80;

// A picture of 4 x 3 solid blocks, each its own colour: inside a block every scaling gives the
// block's colour exactly, so the grab can be compared pixel for pixel away from block edges.
struct TestFrame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4);
    uint32_t colour[3][4];

    TestFrame() {
        for (int by = 0; by < 3; ++by)
            for (int bx = 0; bx < 4; ++bx)
                colour[by][bx] = static_cast<uint32_t>((40 + 60 * bx) << 16 | (30 + 90 * by) << 8 | (200 - 40 * bx - 20 * by));
        for (int by = 0; by < 3; ++by)
            for (int bx = 0; bx < 4; ++bx) fill(bx, by, colour[by][bx]);
    }
    void fill(int bx, int by, uint32_t rgb) {
        colour[by][bx] = rgb;
        for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
            for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
                uint8_t* p = pixels.data() + (static_cast<size_t>(y) * kW + x) * 4;
                p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = (rgb >> 16) & 0xFF, p[3] = 0;
            }
    }
    FrameView view() const { return FrameView{pixels.data(), kW, kH, kW * 4}; }
};

// Pumps events until `done` says so or `ms` have passed; every event is kept.
bool pump_until(SdlPlatform& p, std::vector<PlatformEvent>& seen, const std::function<bool()>& done, uint32_t ms = 3000) {
    uint32_t start = p.clock_ms();
    while (p.clock_ms() - start < ms) {
        PlatformEvent e;
        while (p.poll_event(e, 0)) seen.push_back(e);
        if (done()) return true;
        p.wait(10);
    }
    return done();
}

void settle(SdlPlatform& p, uint32_t ms = 300) {
    std::vector<PlatformEvent> ignored;
    pump_until(p, ignored, [] { return false; }, ms);
}

// Compares a grab of the client area with the frame at `placement`: block colours inside the
// picture (away from block and picture edges, where filtering may mix), black outside.
void expect_picture(const Grab& grab, const Placement& placement, const TestFrame& frame) {
    int wrong = 0, checked_inside = 0, checked_border = 0;
    std::string first;
    for (int gy = 0; gy < grab.height; ++gy)
        for (int gx = 0; gx < grab.width; ++gx) {
            int x = gx + grab.origin_x, y = gy + grab.origin_y;
            int32_t px = 0, py = 0;
            bool inside = client_to_picture(placement, kW, kH, x, y, px, py);
            bool near_edge = x <= placement.x || y <= placement.y || x >= placement.x + placement.width - 1 ||
                             y >= placement.y + placement.height - 1 || x == placement.x - 1 || y == placement.y - 1 ||
                             x == placement.x + placement.width || y == placement.y + placement.height;
            if (near_edge) continue;
            uint32_t want = 0;
            if (inside) {
                if (px % kBlock < 2 || px % kBlock > kBlock - 3 || py % kBlock < 2 || py % kBlock > kBlock - 3) continue;
                want = frame.colour[py / kBlock][px / kBlock];
                ++checked_inside;
            } else {
                ++checked_border;
            }
            uint32_t got = grab.at(gx, gy);
            if (got != want && wrong++ == 0)
                first = "at " + std::to_string(x) + "," + std::to_string(y) + " got " + std::to_string(got) +
                        " want " + std::to_string(want);
        }
    EXPECT_EQ(wrong, 0) << first;
    EXPECT_GT(checked_inside, 0);
}

// The frame as a screen page, for the engine's software scaler.
std::unique_ptr<Page> as_page(const TestFrame& frame) {
    std::unique_ptr<Page> page = make_page(kW, kH, 32);
    std::copy(frame.pixels.begin(), frame.pixels.end(), page->pixels());
    return page;
}

struct OpenWindow {
    SdlPlatform platform;
    std::string x_id;
    std::vector<PlatformEvent> events;
    bool accelerated = false;
    draw::WorkerPool workers{2};
    PresentationScaler scaler{workers};
    std::unique_ptr<Page> screen;

    bool open(const std::string& title, bool accelerated_path, bool resizable, int32_t width = kW, int32_t height = kH) {
        accelerated = accelerated_path;
        std::string reason;
        if (!platform.start(reason)) {
            ADD_FAILURE() << reason;
            return false;
        }
        WindowRequest request;
        request.title = title;
        request.client_width = width;
        request.client_height = height;
        request.min_width = std::min(width, request.min_width);
        request.min_height = std::min(height, request.min_height);
        request.resizable = resizable;
        request.accelerated = accelerated_path;
        request.x = 40;
        request.y = 30;
        if (!platform.open_window(request)) return false;
        pump_until(platform, events, [&] {
            x_id = test::find_window(title);
            return !x_id.empty();
        });
        settle(platform);
        return !x_id.empty();
    }

    Placement place(bool free_size) {
        PlacementInput in;
        in.picture_width = kW;
        in.picture_height = kH;
        platform.client_size(in.area_width, in.area_height);
        in.full_screen = platform.full_screen();
        in.full_screen_fit = 1;
        in.resizable = free_size;
        return compute_placement(in);
    }

    void show(const TestFrame& frame, const Placement& placement, bool everything, std::vector<uint8_t>* flags = nullptr) {
        std::vector<uint8_t> none(kPresentRows * kPresentColumns, 0);
        PresentRequest r{frame.view(), placement, flags ? std::span<uint8_t>(*flags) : std::span<uint8_t>(none), everything};
        if (!accelerated) {
            // The software path scales with the engine's scaler, as the window gives it.
            screen = as_page(frame);
            scaler.set_screen(screen.get());
            r.scaler = &scaler;
        }
        platform.present(r);
        settle(platform, 200);
    }
};

struct PathCase {
    const char* what;
    bool accelerated;
};

// The frame shown at natural size, with one flagged strip, resized and in full screen. Each path
// runs in a child of its own, so SDL starts once per process.
void present_windowed_resized_and_full_screen(const PathCase& path) {
    {
        SCOPED_TRACE(path.what);
        OpenWindow w;
        ASSERT_TRUE(w.open(std::string("tavrin present ") + (path.accelerated ? "gpu" : "soft"), path.accelerated, true,
                           kW, kH));
        TestFrame frame;

        // Natural size: the picture fills the client area.
        Placement natural = w.place(true);
        EXPECT_EQ(natural.width, kW);
        w.show(frame, natural, true);
        Grab grab;
        ASSERT_TRUE(test::grab_window(w.x_id, grab));
        EXPECT_EQ(grab.width, kW);
        EXPECT_EQ(grab.height, kH);
        expect_picture(grab, natural, frame);

        // Only the flagged strip is uploaded: a change elsewhere waits for its own flag.
        frame.fill(0, 0, 0xFF0000);
        frame.fill(3, 2, 0x00FF00);
        std::vector<uint8_t> flags(kPresentRows * kPresentColumns, 0);
        flags[0] = 1; // row 0, column 0: x 0..19, y 0..25
        w.show(frame, natural, false, &flags);
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), static_cast<long>(flags.size())) << "flags are cleared";
        ASSERT_TRUE(test::grab_window(w.x_id, grab));
        EXPECT_EQ(grab.at(5, 5), 0xFF0000u);
        EXPECT_NE(grab.at(60, 5), 0xFF0000u) << "an unflagged strip changed";
        EXPECT_NE(grab.at(300, 220), 0x00FF00u) << "an unflagged strip changed";
        w.show(frame, natural, true);

        // A larger client area: scaled by 5/3 and centred, black borders left and right.
        w.platform.set_client_size(640, 400);
        pump_until(w.platform, w.events, [&] {
            int32_t cw = 0, ch = 0;
            w.platform.client_size(cw, ch);
            return cw == 640 && ch == 400;
        });
        Placement resized = w.place(true);
        EXPECT_EQ(resized.x, 53);
        EXPECT_EQ(resized.width, 533);
        w.show(frame, resized, true);
        ASSERT_TRUE(test::grab_window(w.x_id, grab));
        ASSERT_EQ(grab.width, 640);
        ASSERT_EQ(grab.height, 400);
        expect_picture(grab, resized, frame);
        if (!path.accelerated) {
            // The software path shows the high-quality scaler's picture exactly.
            std::unique_ptr<Page> source = as_page(frame), scaled = make_page(resized.width, resized.height, 32);
            draw::scale_for_presentation(*source, {0, 0, kW, kH}, *scaled, resized.width / double(kW),
                                         resized.height / double(kH), nullptr);
            int differ = 0;
            for (int y = 0; y < resized.height; ++y)
                for (int x = 0; x < resized.width; ++x) {
                    const uint8_t* p = scaled->row(y) + 4 * x;
                    uint32_t want = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
                    differ += grab.at(resized.x + x - grab.origin_x, resized.y + y - grab.origin_y) != want;
                }
            EXPECT_EQ(differ, 0) << "pixels differing from the high-quality scaler";
        }

        // Full screen takes the display's size. (Xvfb has no window manager to resize the X
        // window itself, so the picture there is judged by the placement table, not by a grab.)
        w.platform.set_full_screen(true);
        pump_until(w.platform, w.events, [&] {
            int32_t cw = 0, ch = 0;
            w.platform.client_size(cw, ch);
            return cw == test::kXvfbWidth && ch == test::kXvfbHeight;
        });
        EXPECT_TRUE(w.platform.full_screen());
        EXPECT_EQ(w.place(true).width, 1067);
        w.show(frame, w.place(true), true);

        // Back to the window. (Without a window manager nobody restores the size, so only the
        // mode is checked.)
        w.platform.set_full_screen(false);
        settle(w.platform);
        EXPECT_FALSE(w.platform.full_screen());
    }
}

TEST(DISABLED_SdlOnXvfb, SoftwarePathPresentsWindowedResizedAndFullScreen) {
    present_windowed_resized_and_full_screen({"software scaling", false});
}

TEST(DISABLED_SdlOnXvfb, RendererPathPresentsWindowedResizedAndFullScreen) {
    present_windowed_resized_and_full_screen({"renderer texture", true});
}

TEST(DISABLED_SdlOnXvfb, HalfSizeModeShowsTheTwoToOneReduction) {
    OpenWindow w;
    ASSERT_TRUE(w.open("tavrin half", false, false, kW / 2, kH / 2));
    TestFrame frame;
    PlacementInput in{kW, kH, kW / 2, kH / 2, false, 0, false, true};
    Placement half = compute_placement(in);
    ASSERT_TRUE(half.half_size);
    w.show(frame, half, true);
    Grab grab;
    ASSERT_TRUE(test::grab_window(w.x_id, grab));
    expect_picture(grab, half, frame);
}

TEST(DISABLED_SdlOnXvfb, KeysAndClicksArriveAsPlatformEvents) {
    OpenWindow w;
    ASSERT_TRUE(w.open("tavrin input", false, false));
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "windowfocus", "--sync", w.x_id}).status, 0);
    settle(w.platform);
    w.events.clear();

    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "key", "--delay", "20", "a", "7", "F5", "F12", "Return", "Escape", "Tab",
                             "Up", "Delete", "Home", "Next", "KP_Add", "shift+z", "Caps_Lock", "Caps_Lock"})
                  .status,
              0);
    struct Want {
        int32_t code;
        uint16_t modifiers;
    };
    const Want want[] = {{0x41, 0},   {0x37, 0},   {0x74, 0},   {0x7B, 0},   {vk::kReturn, 0}, {vk::kEscape, 0},
                         {vk::kTab, 0}, {vk::kUp, 0}, {vk::kDelete, 0}, {vk::kHome, 0}, {vk::kNext, 0},
                         {vk::kAdd, 0}, {vk::kShift, 0}, {0x5A, kModShift}, {vk::kCapital, 0}, {vk::kCapital, 0}};
    std::vector<PlatformEvent> downs;
    pump_until(w.platform, w.events, [&] {
        downs.clear();
        for (const PlatformEvent& e : w.events)
            if (e.kind == EventKind::KeyDown) downs.push_back(e);
        return downs.size() >= std::size(want);
    });
    std::string codes;
    for (const PlatformEvent& e : downs) codes += std::to_string(e.code) + " ";
    ASSERT_EQ(downs.size(), std::size(want)) << codes;
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(downs[i].code, want[i].code);
        if (want[i].modifiers) {
            EXPECT_EQ(downs[i].modifiers & want[i].modifiers, want[i].modifiers);
        }
    }
    size_t ups = 0;
    for (const PlatformEvent& e : w.events) ups += e.kind == EventKind::KeyUp;
    EXPECT_GE(ups, std::size(want) - 1);

    // The mouse, in client coordinates.
    w.events.clear();
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "mousemove", "--window", w.x_id, "--sync", "100", "50"}).status, 0);
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "click", "1"}).status, 0);
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "click", "3"}).status, 0);
    pump_until(w.platform, w.events, [] { return false; }, 800); // past the double-click time
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "click", "--repeat", "2", "--delay", "50", "1"}).status, 0);
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "click", "4"}).status, 0);
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "click", "5"}).status, 0);
    auto count = [&](EventKind kind) {
        return std::count_if(w.events.begin(), w.events.end(), [&](const PlatformEvent& e) { return e.kind == kind; });
    };
    pump_until(w.platform, w.events, [&] { return count(EventKind::MouseDown) >= 4 && count(EventKind::Wheel) >= 2; });
    std::vector<PlatformEvent> presses, wheels;
    bool moved = false;
    for (const PlatformEvent& e : w.events) {
        if (e.kind == EventKind::MouseDown) presses.push_back(e);
        if (e.kind == EventKind::Wheel) wheels.push_back(e);
        if (e.kind == EventKind::MouseMove && e.x == 100 && e.y == 50) moved = true;
    }
    EXPECT_TRUE(moved);
    ASSERT_EQ(presses.size(), 4u);
    EXPECT_EQ(presses[0].code, kMouseLeft);
    EXPECT_EQ(presses[0].x, 100);
    EXPECT_EQ(presses[0].y, 50);
    EXPECT_EQ(presses[1].code, kMouseRight);
    EXPECT_FALSE(presses[2].double_click);
    EXPECT_TRUE(presses[3].double_click);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].code, 1);
    EXPECT_EQ(wheels[1].code, -1);

    // Leaving the window.
    w.events.clear();
    ASSERT_EQ(test::capture({"timeout", "10", "xdotool", "mousemove", "--sync", "1200", "700"}).status, 0);
    EXPECT_TRUE(pump_until(w.platform, w.events, [&] { return count(EventKind::MouseLeave) > 0; }));
}

} // namespace
} // namespace tavrin
