/*
 * Gathers the sources for a new project's default scenes and hands them to Scene::defaultScenes.
 * Both entry points go through sourcesWith, so they differ only in the phones they pass.
 */
#include "kit/livescenes/LinkDefaultScenes.h"

#include "kit/core/Constants.h"
#include "kit/core/diagnostics/CoreResources.h"

namespace sorven {

namespace {

DefaultSceneSources sourcesWith(std::vector<Camera> phones, const CaptureDeviceBrowsing& devices) {
    DefaultSceneSources sources;
    sources.phones = std::move(phones);
    sources.videoInputs = devices.attachedVideoDevices();
    sources.dalPrefix = Constants::conditionalConstants().DALprefix;
    sources.placeholderPicture = CoreResources::image(std::string(invitationPictureName));
    return sources;
}

}  // namespace

DefaultSceneSources currentDefaultSceneSources(const ConnectionGroup& group, const CaptureDeviceBrowsing& devices) {
    std::vector<Camera> phones;
    // Only the cameras are kept, in the order the group lists them; the link half of each pair is
    // not needed.
    for (auto& [link, camera] : group.connectedCameras()) phones.push_back(camera);
    return sourcesWith(std::move(phones), devices);
}

std::vector<std::shared_ptr<Scene>> defaultScenes(const ConnectionGroup& group, const CaptureDeviceBrowsing& devices) {
    return Scene::defaultScenes(currentDefaultSceneSources(group, devices));
}

std::vector<std::shared_ptr<Scene>> defaultScenesWithNoPhone(const CaptureDeviceBrowsing& devices) {
    // The empty phone list still leaves local video devices and the placeholder picture as
    // sources.
    return Scene::defaultScenes(sourcesWith({}, devices));
}

}  // namespace sorven
