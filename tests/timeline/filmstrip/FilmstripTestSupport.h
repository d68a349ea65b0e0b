// A project for the filmstrip's tests: the timeline tests' surroundings, a
// package folder whose "Media" holds a recording made by the ffmpeg command
// line, and helpers that run code on the main loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kit/media/Image.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/Timeline.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "timeline/TimelineTestSupport.h"

#define SORVEN_REQUIRE_FILMSTRIP_GPU() \
    SORVEN_REQUIRE_SERVICE(::sorven::SharedGpu::device() != nullptr, "a GL 4.5 device")

namespace sorven::test {

// Runs `body` on the main loop and waits for it.
inline void onMainLoop(const std::function<void()>& body) {
    bool done = false;
    MainLoop::shared().post([&] {
        body();
        done = true;
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return done; }, std::chrono::seconds(60)));
}

// A 100 s, 320x180, 30 fps H.264 recording whose grey level tells its time:
// luma 2 x seconds (video range), one key frame every 10 s, so a picture at
// an exact time has to be decoded from the key frame before it.
inline std::filesystem::path makeTimedGreyRecording(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(copySharedClip(
        "-f lavfi -i \"nullsrc=s=320x180:r=30:d=100,geq=lum='min(255\\,2*T)':cb=128:cr=128,format=yuv420p\" "
        "-c:v libx264 -preset ultrafast -g 300 -bf 0",
        file));
    return file;
}

// The grey level (0-255, full range) a picture of the recording at `seconds`
// shows once composed.
inline double expectedGrey(double seconds) {
    const double luma = std::min(255.0, 2 * seconds);
    return std::clamp((luma - 16) * 255 / 219, 0.0, 255.0);
}

inline double centreGrey(const Image& image) {
    auto pixel = image.pixel(image.width() / 2, image.height() / 2);
    return (pixel[0] + pixel[1] + pixel[2]) / 3.0;
}

// A camera scene with the neutral theme: the recording is shown as it is.
inline std::shared_ptr<Scene> filmstripScene(const std::string& title) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
    return scene;
}

// The process's settings in a folder of their own (the compositor reads the
// watermark setting).
inline void privateFilmstripSettings() {
    static TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    PersistentSettings::watermarkOn().setWrappedValue(false);
}

}  // namespace sorven::test
