/*
 * Keeps two pieces of state, the current timeline and the first connected phone, each fed by its
 * own subscription. A change of timeline, or a list with a phone that the last list lacked, leads
 * to the same pass, assignToCurrentProject(), which does nothing until both are present, so it
 * doesn't matter which arrives first. The pass lets assign() change the waiting scenes in place,
 * then reports and saves only if there were any.
 */
#include "app/main/presenter/FirstPhoneAssignment.h"

#include "kit/messages/NetworkDevice.h"
#include "kit/platform/Check.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"

namespace sorven {

FirstPhoneAssignment::FirstPhoneAssignment(Environment environment) : environment_(std::move(environment)) {
    // The two callbacks are later called without a test, and `main` is dereferenced just below, so
    // all three must be set.
    SORVEN_CHECK(environment_.main && environment_.sceneUpdated && environment_.saveCurrentTimeline);
    auto& main = *environment_.main;
    // The sinks hold a bare `this`. The subscriptions are the last member, so they are destroyed
    // before the state the sinks write.
    cancellables_.insert(environment_.currentTimeline.receiveOn(main).sink(
        [this](const std::shared_ptr<Timeline>& timeline) { timelineChanged(timeline); }));
    cancellables_.insert(environment_.phones.receiveOn(main).sink(
        [this](const ConnectionGroup::Cameras& cameras) { phonesChanged(cameras); }));
}

std::optional<Camera> FirstPhoneAssignment::firstPhone(const ConnectionGroup::Cameras& cameras) {
    for (const auto& [link, camera] : cameras)
        if (camera.kind() == Camera::Kind::networkCamera && camera.networkDevice()) return camera;
    return std::nullopt;
}

// A scene with no base layer, or whose base layer is something other than a camera, is not
// waiting: its content was chosen and must not be replaced.
bool FirstPhoneAssignment::isWaitingForPhone(const Scene& scene) {
    const auto layer = scene.baseLayer();
    if (!layer) return false;
    const auto* cameraLayer = layer->cameraLayer();
    if (!cameraLayer || !*cameraLayer) return false;
    const auto camera = (*cameraLayer)->camera();
    return !camera || camera->kind() == Camera::Kind::firstAvailableNetworkCamera;
}

std::vector<std::shared_ptr<Scene>> FirstPhoneAssignment::assign(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                                 const Camera& phone) {
    // Stays null when the phone has sent no device information or lists no lenses; the scene then
    // still gets the phone, without a named lens.
    DeviceInformation::CaptureDevicePtr lens;
    if (const auto information = phone.networkDevice() ? phone.networkDevice()->deviceInformation() : nullptr) {
        const auto& lenses = information->captureDevices();
        if (lenses && !lenses->empty()) lens = lenses->front();
    }
    std::vector<std::shared_ptr<Scene>> changed;
    for (const auto& scene : scenes) {
        if (!scene || !isWaitingForPhone(*scene)) continue;
        scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(phone, lens)));
        // The invitation to install the phone app (a picture held in memory,
        // with no file) stands in for the phone only until one is here; left
        // in place it would cover the phone's picture.
        auto layers = scene->overlays();
        const auto invitation = [](const std::shared_ptr<Overlay>& layer) {
            const auto image = std::dynamic_pointer_cast<OverlayImage>(layer);
            return image && !image->content().imageName;
        };
        if (std::erase_if(layers, invitation) > 0) scene->setOverlays(std::move(layers));
        changed.push_back(scene);
    }
    return changed;
}

// Compares device IDs, not links, so a phone that adds a second link is no gain. From {A} to {A,
// B} is a gain, from {A, B} to {A} is not, and A coming back after that loss is one again, since
// the stored set is replaced each time.
void FirstPhoneAssignment::phonesChanged(const ConnectionGroup::Cameras& cameras) {
    std::set<std::string> ids;
    for (const auto& [link, camera] : cameras)
        if (camera.networkDevice()) ids.insert(camera.networkDevice()->deviceID());
    bool gained = false;
    for (const auto& id : ids) gained = gained || !phoneIDs_.count(id);
    phoneIDs_ = std::move(ids);
    // Refreshed even without a gain, so a project opened later gets a phone from the latest list,
    // or none. It must come before the assignment, which reads it.
    firstPhone_ = firstPhone(cameras);
    if (gained) assignToCurrentProject();
}

void FirstPhoneAssignment::timelineChanged(std::shared_ptr<Timeline> timeline) {
    timeline_ = std::move(timeline);
    assignToCurrentProject();
}

void FirstPhoneAssignment::assignToCurrentProject() {
    if (!timeline_ || !firstPhone_) return;
    const auto changed = assign(timeline_->scenes(), *firstPhone_);
    if (changed.empty()) return;
    // Each scene is reported first, then one save covers them all.
    for (const auto& scene : changed) environment_.sceneUpdated(scene);
    environment_.saveCurrentTimeline();
}

}  // namespace sorven
