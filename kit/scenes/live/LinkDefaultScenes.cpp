#include "kit/scenes/live/LinkDefaultScenes.h"

#include "kit/core/Constants.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/link/server/NetworkServerManager.h"

namespace sorven {

DefaultSceneSources currentDefaultSceneSources(const ConnectionGroup& group) {
    DefaultSceneSources sources;
    for (auto& [link, camera] : group.connectedCameras()) sources.phones.push_back(camera);
    sources.videoInputs = CaptureDeviceBrowsing::shared()->videoInputs();
    sources.dalPrefix = Constants::conditionalConstants().DALprefix;
    sources.placeholderPicture = CoreResources::image("Overlay-Install-Sorven-for-iOS");
    return sources;
}

std::vector<std::shared_ptr<Scene>> defaultScenes(const ConnectionGroup& group) {
    return Scene::defaultScenes(currentDefaultSceneSources(group));
}

std::vector<std::shared_ptr<Scene>> defaultScenes() {
    return defaultScenes(NetworkServerManager::shared().connectionGroup());
}

}  // namespace sorven
