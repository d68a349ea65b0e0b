// A saved project in a temporary folder with scenes over chosen sources,
// and a temporary ".processing" folder, for recorder and manager tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "support/TestSupport.h"

namespace sorven::test {

inline std::shared_ptr<Scene> cameraScene(std::optional<Camera> camera) {
    auto scene = Scene::make("Camera");
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(std::move(camera))));
    return scene;
}

inline std::shared_ptr<Scene> screenScene(ScreenCaptureSessionInputType source) {
    auto scene = Scene::make("Screen");
    scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(std::move(source))));
    return scene;
}

inline Camera phone(const std::string& deviceID) {
    return Camera::networkCamera(NetworkDevice::make(deviceID, "Phone", nullptr));
}

// A project saved in its own folder, and the library's ".processing".
struct ProjectFolder {
    TempDir root;
    std::filesystem::path processing = root / ".processing";
    // What the folder's projects are made and opened with.
    std::shared_ptr<ProjectContext> context = ProjectContext::standalone();
    std::shared_ptr<Timeline> timeline;
    int temporaryCount = 0;

    explicit ProjectFolder(std::vector<std::shared_ptr<Scene>> scenes) {
        configureConstantsForTests();
        std::filesystem::create_directories(processing);
        context->newProjectURL = [this] { return root / "Test.sorven"; };
        timeline = Timeline::make(context);
        timeline->setScenes(std::move(scenes));
        EXPECT_FALSE(ProjectFileWriter::save(*timeline));
    }

    std::filesystem::path media() const { return timeline->mediaPathURL(); }
    // A fresh temporary movie name, as the library hands them out.
    std::filesystem::path nextTemporary() { return processing / ("rec" + std::to_string(++temporaryCount) + ".mp4"); }
    // The movies: a recording's note beside its movie is not counted.
    std::size_t filesIn(const std::filesystem::path& folder) const {
        std::size_t count = 0;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().extension() != ".recording") ++count;
        return count;
    }
};

}  // namespace sorven::test
