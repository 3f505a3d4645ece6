// Shared pieces of the configuration tests: a platform that records boxes, files held in memory,
// and a scratch folder removed after each test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/environment.h"
#include "diag/diag.h"
#include "platform/platform.h"

namespace tavrin::test {

// Stands in for the platform in the configuration tests: it keeps the text of every message box in
// boxes, keeps the clipboard in a plain string, and reports a fixed clock.
class RecordingPlatform : public Platform {
  public:
    BoxAnswer message_box(std::string_view, std::string_view text, BoxButtons buttons, BoxIcon) override {
        boxes.emplace_back(text);
        // Answering Retry to a RetryCancel box lets code that retries after a failure go on
        // retrying; every other box gets Ok.
        return buttons == BoxButtons::RetryCancel ? BoxAnswer::Retry : BoxAnswer::Ok;
    }
    void set_clipboard_text(std::string_view text) override { clipboard = text; }
    std::string clipboard_text() override { return clipboard; }
    // The clock never advances, so time-based code sees no time passing between calls.
    uint32_t clock_ms() override { return 1; }

    std::vector<std::string> boxes;
    std::string clipboard;
};

// Files by name; every open is counted.
struct MemoryFiles {
    // std::less<> lets find take the std::string_view passed to the opener without building a
    // std::string first.
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> opened;

    // The returned function captures this, so the MemoryFiles must outlive every call to it. Each
    // call records the name before the lookup, so names that are not found are counted too, and a
    // missing name gives std::nullopt.
    Environment::OpenFile opener() {
        return [this](std::string_view name) -> std::optional<std::string> {
            opened.emplace_back(name);
            auto it = files.find(name);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

class ScratchFolder {
  public:
    // The folder name joins the suite name, the test name and the run's random seed. Anything left
    // under that name from an earlier run is removed before the empty folder is created.
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tavrin_cfg_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // Removes the folder and everything written into it.
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    std::string str() const { return path_.string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace tavrin::test
