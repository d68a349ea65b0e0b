// A real V4L2 camera, where the machine has one (CI machines have none, and
// no kernel module to make one): the first camera the browser lists streams
// '420f' pictures through a session.
#include <gtest/gtest.h>

#include <atomic>

#include "kit/live/capture/CameraDiscovery.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/live/capture/VideoDeviceCaptureSession.h"
#include "kit/platform/MainLoop.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

TEST(V4l2CameraTest, TheFirstCameraStreamsPictures) {
    test::configureConstantsForTests();
    std::optional<CaptureDevice> camera;
    for (const auto& device : CameraDiscovery::system(FakeCameras::shared())->devices())
        if (device.backend == CaptureDevice::Backend::v4l2) {
            camera = device;
            break;
        }
    if (!camera) GTEST_SKIP() << "no V4L2 camera on this machine";
    EXPECT_TRUE(camera->uniqueID.starts_with("v4l2:"));
    auto input = CaptureDeviceInput::make(*camera);
    ASSERT_TRUE(input);
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    std::atomic<int> pictures{0};
    auto recorded = session.output().sink([&](const auto& sample) {
        if (sample && sample->imageBuffer()->pixelFormat() == PixelFormat::nv12FullRange) ++pictures;
    });
    session.switchVideoInput(*input);
    ASSERT_TRUE(session.videoDeviceInput());
    session.start();
    EXPECT_TRUE(test::eventually([&] { return pictures >= 5; }, std::chrono::seconds(10)));
    session.stop();
}

}  // namespace
}  // namespace sorven
