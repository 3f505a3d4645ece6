// Test helpers: a headless platform that records boxes and turns the process exit into an
// exception, and a temporary folder tree that cleans up after itself.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"

namespace tavrin::test {

// Thrown where the engine would end the process.
struct ExitCalled {
    int code;
};

// Owns the stream that the boxes are written to; a base so it exists before HeadlessPlatform.
struct BoxSink {
    BoxSink() : sink(std::tmpfile()) {}
    ~BoxSink() { std::fclose(sink); }
    std::FILE* sink;
};

class TestPlatform : private BoxSink, public HeadlessPlatform {
public:
    explicit TestPlatform(bool answer_retry = false) : BoxSink(), HeadlessPlatform(answer_retry, BoxSink::sink) {}

    BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                          BoxIcon icon) override {
        boxes.emplace_back(text);
        captions.emplace_back(caption);
        return HeadlessPlatform::message_box(caption, text, buttons, icon);
    }
    std::vector<std::string> boxes;    // Shift-JIS texts, in order
    std::vector<std::string> captions;

protected:
    void before_exit(int code) override { throw ExitCalled{code}; }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
        path_ = mkdtemp(templ.data()) ? templ : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The folder as a path ending in "/".
    std::string slash() const { return path_ + "/"; }

    // Writes a file (creating its folders); `relative` is UTF-8.
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path p = std::filesystem::path(path_) / std::filesystem::u8path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(std::filesystem::path(path_) / std::filesystem::u8path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// Reads the rest of a stream.
inline std::string read_all(std::FILE* f, size_t limit = 1 << 20) {
    std::string s;
    int c;
    while (s.size() < limit && (c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}

} // namespace tavrin::test
