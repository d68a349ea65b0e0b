// Which Video4Linux device the camera host feeds: only a loopback device
// that takes video and carries the camera's prefix in its card name, never
// another program's loopback device nor a real camera. Machines without the
// loopback module have no such device, so the choice is checked on tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/camera/host/V4L2LoopbackOutput.h"
#include "support/TestSupport.h"

namespace sorven::camera {
namespace {

constexpr const char* prefix = "Sorven Camera";

VideoDeviceInfo device(const char* path, const char* driver, const char* card, bool takesVideo = true) {
    return {path, driver, card, takesVideo};
}

TEST(V4L2LoopbackChoice, OnlyOurOwnLoopbackDeviceIsChosen) {
    struct Case {
        const char* what;
        std::vector<VideoDeviceInfo> devices;
        std::string_view prefix;
        std::optional<std::filesystem::path> chosen;
    };
    const std::vector<Case> cases = {
        {"ours", {device("/dev/video4", "v4l2 loopback", "Sorven Camera")}, prefix, "/dev/video4"},
        {"ours, labelled with more",
         {device("/dev/video4", "v4l2 loopback", "My Sorven Camera 2")},
         prefix,
         "/dev/video4"},
        {"another program's loopback",
         {device("/dev/video2", "v4l2 loopback", "Other Virtual Camera")},
         prefix,
         std::nullopt},
        {"a real camera with our name", {device("/dev/video0", "uvcvideo", "Sorven Camera")}, prefix, std::nullopt},
        {"ours, but it takes no video",
         {device("/dev/video4", "v4l2 loopback", "Sorven Camera", false)},
         prefix,
         std::nullopt},
        {"the card name differs in case",
         {device("/dev/video4", "v4l2 loopback", "sorven camera")},
         prefix,
         std::nullopt},
        {"no prefix configured", {device("/dev/video4", "v4l2 loopback", "Sorven Camera")}, "", std::nullopt},
        {"ours after foreign ones",
         {device("/dev/video0", "uvcvideo", "Integrated Camera"),
          device("/dev/video2", "v4l2 loopback", "Other Virtual Camera"),
          device("/dev/video4", "v4l2 loopback", "Sorven Camera"),
          device("/dev/video6", "v4l2 loopback", "Sorven Camera")},
         prefix,
         "/dev/video4"},
        {"no devices", {}, prefix, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseLoopbackDevice(c.devices, c.prefix), c.chosen);
    }
}

TEST(V4L2LoopbackChoice, OnlyCharacterDevicesThatAnswerTheQueryAreListed) {
    // A folder standing in for /dev: a regular file and a folder with device
    // names, a character device that is no video device (/dev/null), and an
    // unrelated name. None is a video device.
    sorven::test::TempDir dir;
    std::ofstream(dir / "video0") << "not a device";
    std::filesystem::create_directory(dir / "video1");
    std::filesystem::create_symlink("/dev/null", dir / "video2");
    std::filesystem::create_symlink("/dev/null", dir / "videoX");
    EXPECT_TRUE(listVideoDevices(dir.path()).empty());
    EXPECT_TRUE(listVideoDevices(dir / "missing").empty());
}

TEST(V4L2LoopbackOutput, OpeningWhatIsNoVideoDeviceFailsWithItsReason) {
    std::string error;
    EXPECT_EQ(V4L2LoopbackOutput::open("/nonexistent/video9", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/video9"), std::string::npos);
    error.clear();
    EXPECT_EQ(V4L2LoopbackOutput::open("/dev/null", error), nullptr);
    EXPECT_NE(error.find("NV12"), std::string::npos) << error;
}

}  // namespace
}  // namespace sorven::camera
