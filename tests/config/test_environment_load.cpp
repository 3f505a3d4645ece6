// The environment file read through the resource storage, chained file included.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "config/config_test_util.h"
#include "config/environment.h"
#include "resource/resources.h"

namespace tavrin {
namespace {

// Answers every box with Cancel and turns the exit into an exception the test can see.
class CancellingPlatform : public test::RecordingPlatform {
  public:
    BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                          BoxIcon icon) override {
        RecordingPlatform::message_box(caption, text, buttons, icon);
        return BoxAnswer::Cancel;
    }

  protected:
    void before_exit(int code) override { throw std::runtime_error("exit " + std::to_string(code)); }
};

TEST(EnvironmentLoad, ReadsThroughTheMountList) {
    test::ScratchFolder scratch;
    std::filesystem::create_directories(scratch.path() / "data");
    std::ofstream(scratch.path() / "data" / "tavrin.env")
        << "CLIENT_WIDTH 1024\r\n#chain more.env\r\nSKIPPED 1\r\n";
    std::ofstream(scratch.path() / "data" / "more.env") << "TITLEBAR Loaded|Game\r\n";

    CancellingPlatform platform;
    Diag diag(platform);
    Resources resources(diag, platform, scratch.str() + "/");
    ASSERT_GE(resources.mount("data"), 0);
    Environment env(diag);
    ASSERT_NO_THROW(EXPECT_EQ(env.load(resources, "tavrin.env"), 0));
    EXPECT_EQ(env.client_width(), 1024);
    EXPECT_EQ(env.text(EnvText::TitleBar), "Loaded Game");
    EXPECT_EQ(env.lookup("SKIPPED"), nullptr);
    EXPECT_TRUE(platform.boxes.empty());

    // A chained file that is missing is reported; Cancel ends the program.
    std::ofstream(scratch.path() / "data" / "broken.env") << "#chain missing.env\n";
    Resources again(diag, platform, scratch.str() + "/");
    ASSERT_GE(again.mount("data"), 0);
    Environment broken(diag);
    EXPECT_THROW(broken.load(again, "broken.env"), std::runtime_error);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_NE(platform.boxes[0].find("missing.env"), std::string::npos);
}

} // namespace
} // namespace tavrin
