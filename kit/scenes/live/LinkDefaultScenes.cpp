/*
 * Gathers what the default scenes are built from, namely the connected phones' cameras, the video
 * inputs, a device prefix and a placeholder picture, and hands it to Scene::defaultScenes. The
 * variants with and without phones share one helper, so they differ only in the camera list, which
 * is empty for the latter.
 */
#include "kit/scenes/live/LinkDefaultScenes.h"

#include "kit/core/Constants.h"
#include "kit/core/diagnostics/CoreResources.h"

namespace sorven {

namespace {

DefaultSceneSources sourcesWith(std::vector<Camera> phones) {
    DefaultSceneSources sources;
    sources.phones = std::move(phones);
    sources.videoInputs = CaptureDeviceBrowsing::shared()->videoInputs();
    sources.dalPrefix = Constants::conditionalConstants().DALprefix;
    sources.placeholderPicture = CoreResources::image("Overlay-Install-Sorven-for-iOS");
    return sources;
}

}  // namespace

DefaultSceneSources currentDefaultSceneSources(const ConnectionGroup& group) {
    std::vector<Camera> phones;
    for (auto& [link, camera] : group.connectedCameras()) phones.push_back(camera);
    return sourcesWith(std::move(phones));
}

std::vector<std::shared_ptr<Scene>> defaultScenes(const ConnectionGroup& group) {
    return Scene::defaultScenes(currentDefaultSceneSources(group));
}

std::vector<std::shared_ptr<Scene>> defaultScenesWithNoPhone() { return Scene::defaultScenes(sourcesWith({})); }

}  // namespace sorven
