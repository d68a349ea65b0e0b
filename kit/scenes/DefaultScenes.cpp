// The scene a new project starts with.
#include "kit/scenes/Scene.h"
#include "kit/scenes/SceneImages.h"

namespace sorven {

namespace {
// An empty prefix names no device.
bool isOwnVirtualCamera(const VideoCaptureDevice& device, const std::string& dalPrefix) {
    // A find for empty text succeeds at position 0, so without the first test an empty prefix
    // would rule out every local device. The prefix may sit anywhere in the name, not just at its
    // start.
    return !dalPrefix.empty() && device.localizedName().find(dalPrefix) != std::string::npos;
}
}  // namespace

// Tries three sources in turn and returns exactly one scene: the first phone, else a local camera,
// else the invitation. A registered phone wins even when local devices are attached.
std::vector<std::shared_ptr<Scene>> Scene::defaultScenes(const DefaultSceneSources& sources) {
    if (!sources.phones.empty()) {
        const Camera& phone = sources.phones.front();
        const auto& device = phone.networkDevice();
        auto scene = make(device ? device->deviceName() : "Unknown");
        scene->setBaseLayer(Layer::camera(std::make_shared<OverlayCamera>(phone)));
        return {scene};
    }

    std::vector<Camera> locals;
    for (const auto& device : sources.videoInputs) {
        if (!device || isOwnVirtualCamera(*device, sources.dalPrefix)) continue;
        locals.push_back(Camera::avCamera(device));
    }
    // When nothing is chosen, or the choice carries no capture device, control falls through to
    // the invitation scene.
    if (const auto chosen = Camera::highestPriority(locals)) {
        if (const auto device = chosen->captureDevice()) {
            auto scene = make(device->localizedName());
            scene->setBaseLayer(Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera(device))));
            return {scene};
        }
    }

    auto scene = make("Install Sorven for iOS");
    scene->setBaseLayer(Layer::camera(std::make_shared<OverlayCamera>()));
    // Without the picture the scene is still returned, with its base layer alone.
    if (sources.placeholderPicture) {
        auto picture = std::make_shared<OverlayImage>();
        picture->setImage(SceneImages::read(*sources.placeholderPicture));
        picture->update([](OverlayImage::Content& content) {
            content.opacity = 1.0;
            // A new image layer has no size; the invitation fills the picture.
            content.position = Quad({-1, -1}, {1, -1}, {-1, 1}, {1, 1});
        });
        scene->appendOverlay(std::move(picture));
    }
    return {scene};
}

}  // namespace sorven
