// Running window tests on a virtual X server: the real SDL window under Xvfb, judged by outside
// programs (ImageMagick's import grabs the window, xdotool types and clicks). The tests that need
// the display live in DISABLED_ suites that a parent test runs in a child process under
// xvfb-run, so the main test program never needs a display and never waits on one.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace tavrin::test {

inline bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

struct Captured {
    int status = -1; // exit code, or -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs argv[0] (through PATH) with extra environment entries; standard input is empty.
inline Captured capture(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    TempDir io;
    std::string out_path = io.path() + "/out", err_path = io.path() + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Captured result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = io.read("out");
    result.err = io.read("err");
    return result;
}

inline constexpr int kXvfbWidth = 1280, kXvfbHeight = 800;

// Runs `argv` on a fresh virtual display of 1280 x 800 (24 bits), ended after `limit_s` seconds
// whatever happens. Leak checking is off: the X libraries keep caches until exit.
inline Captured run_under_xvfb(const std::vector<std::string>& argv, int limit_s = 120,
                               std::vector<std::string> env = {}) {
    std::vector<std::string> full = {"timeout", "-k", "5", std::to_string(limit_s), "xvfb-run", "-a",
                                     "-s", "-screen 0 1280x800x24 -nolisten tcp"};
    full.insert(full.end(), argv.begin(), argv.end());
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return capture(full, env);
}

// A grab of an X window (by id, or "root") as 3 bytes per pixel, red, green, blue.
struct Grab {
    int width = 0, height = 0;
    // The window coordinates of the grab's top-left pixel (a window partly off the screen is
    // grabbed where it is visible).
    int origin_x = 0, origin_y = 0;
    std::string rgb;
    // (red, green, blue) of a pixel.
    uint32_t at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<uint8_t>(rgb[i]) << 16 | static_cast<uint8_t>(rgb[i + 1]) << 8 | static_cast<uint8_t>(rgb[i + 2]);
    }
};

// Grabs the whole screen (import of the root window; grabbing a window by id can wait for events
// forever on a server without a window manager) and cuts out `window`'s client area, or keeps the
// whole screen for "root".
inline bool grab_window(const std::string& window, Grab& grab) {
    int x = 0, y = 0, w = -1, h = -1;
    if (window != "root") {
        Captured geometry = capture({"timeout", "10", "xdotool", "getwindowgeometry", "--shell", window});
        if (geometry.status != 0) {
            std::fprintf(stderr, "xdotool getwindowgeometry %s: %s\n", window.c_str(), geometry.err.c_str());
            return false;
        }
        auto field = [&](const std::string& name) {
            size_t at = geometry.out.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + name.size() + 1);
        };
        x = field("X"), y = field("Y"), w = field("WIDTH"), h = field("HEIGHT");
        if (w <= 0 || h <= 0) return false;
    }
    Captured shot = capture({"timeout", "20", "import", "-silent", "-window", "root", "-depth", "8", "ppm:-"});
    if (shot.status != 0) {
        std::fprintf(stderr, "import: %s\n", shot.err.c_str());
        return false;
    }
    // Binary PPM: "P6\n<w> <h>\n255\n" then the pixels.
    const std::string& p = shot.out;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < p.size() && (p[pos] == ' ' || p[pos] == '\n' || p[pos] == '\r' || p[pos] == '\t')) ++pos;
        size_t start = pos;
        while (pos < p.size() && !(p[pos] == ' ' || p[pos] == '\n' || p[pos] == '\r' || p[pos] == '\t')) ++pos;
        return p.substr(start, pos - start);
    };
    if (token() != "P6") return false;
    int screen_w = std::atoi(token().c_str());
    int screen_h = std::atoi(token().c_str());
    if (token() != "255") return false;
    ++pos;
    if (p.size() - pos != static_cast<size_t>(screen_w) * screen_h * 3) return false;
    if (w < 0) w = screen_w, h = screen_h;
    // Without a window manager a full-screen window keeps its place: keep the part on the screen.
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = std::min(x + w, screen_w), bottom = std::min(y + h, screen_h);
    if (right <= left || bottom <= top) return false;
    grab.origin_x = left - x;
    grab.origin_y = top - y;
    x = left, y = top, w = right - left, h = bottom - top;
    grab.width = w;
    grab.height = h;
    grab.rgb.clear();
    for (int row = 0; row < h; ++row)
        grab.rgb.append(p, pos + (static_cast<size_t>(y + row) * screen_w + x) * 3, static_cast<size_t>(w) * 3);
    return true;
}

// The X id of the window with this exact title, or "" when there is none.
inline std::string find_window(const std::string& title) {
    Captured found = capture({"timeout", "10", "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (found.status != 0) return {};
    size_t end = found.out.find('\n');
    return found.out.substr(0, end);
}

} // namespace tavrin::test
