// ImageMagick as the outside judge of picture decoding: tests make pictures with `convert` and
// compare the engine's bytes with ImageMagick's own decode ("convert FILE rgba:-").
#pragma once
#include <fcntl.h>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_platform.h"

namespace tavrin::test {

// Runs `convert` (found through PATH) with `args`; standard output goes to `out` when given.
// The exit status, or -1 when it could not run.
inline int run_convert(const std::vector<std::string>& args, std::string* out = nullptr) {
    TempDir io;
    std::string out_path = io.path() + "/out";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devnull = open("/dev/null", O_RDWR);
        dup2(o, 1);
        dup2(devnull, 2);
        dup2(devnull, 0);
        std::vector<char*> argv;
        std::string name = "convert";
        argv.push_back(name.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("convert", argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    if (out) *out = io.read("out");
    return WEXITSTATUS(status);
}

inline bool have_convert() {
    static const bool present = run_convert({"-version"}) == 0;
    return present;
}

// ImageMagick's decode of a file: 4 bytes per pixel, red, green, blue, opacity (255 opaque).
inline std::optional<std::string> imagemagick_rgba(const std::string& file) {
    std::string out;
    if (run_convert({file, "-depth", "8", "rgba:-"}, &out) != 0) return std::nullopt;
    return out;
}

// One pixel of a picture file as ImageMagick reads it: 0xRRGGBB, or 0xDEADBEEF when it cannot.
inline uint32_t imagemagick_pixel(const std::string& file, int x, int y) {
    std::string rgb;
    std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    if (run_convert({file, "-crop", crop, "-depth", "8", "rgb:-"}, &rgb) != 0 || rgb.size() < 3) return 0xDEADBEEF;
    return (uint32_t(uint8_t(rgb[0])) << 16) | (uint32_t(uint8_t(rgb[1])) << 8) | uint8_t(rgb[2]);
}

} // namespace tavrin::test
