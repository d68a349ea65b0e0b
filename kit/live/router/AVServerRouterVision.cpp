// The router's vision managers (one per phone, one per scene for scrubbed
// and one for skimmed frames), where their faces and masks go, which
// cameras need them, and the blur setting sent to a phone.
#include <utility>

#include "kit/live/router/AVServerRouter.h"
#include "kit/live/router/SceneRouting.h"
#include "kit/messages/ClientVideoPipelineSettings.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {

namespace {

// Text overlays are looked at first; an absent flag counts as false.
bool hasMaskedOverlay(const Scene& scene) {
    for (const auto& text : scene.overlaysOf<OverlayText>())
        if (text->content().isMasked.value_or(false)) return true;
    for (const auto& image : scene.overlaysOf<OverlayImage>())
        if (image->content().isMasked.value_or(false)) return true;
    return false;
}

// Which cameras the scenes want an analysis of: local ones for the
// capture-session manager, phones for their managers.
struct Requests {
    std::set<std::string> localCameras;
    std::set<std::string> phones;
};

}  // namespace

// Null means that the phone is not registered. The manager is made with mutex_ released, so both
// the registration and the table are looked at again before it is stored. If two threads miss
// together, each makes a manager, the first to store one wins, and both return that one.
std::shared_ptr<VisionManager> AVServerRouter::visionManager(const std::string& deviceID) {
    {
        MutexLock lock(mutex_);
        // A manager already in the table is returned without a registration test; only making a
        // new one needs the phone to be registered.
        if (auto it = networkDeviceVisionManagers_.find(deviceID); it != networkDeviceVisionManagers_.end())
            return it->second->manager;
        if (!isRegisteredPhone(deviceID)) return nullptr;
    }
    auto entry = std::make_unique<PhoneVisionEntry>();
    entry->manager = environment_.makeVisionManager();
    const auto self = weak();
    // The sinks hold the router weakly: the router owns the entry and the entry owns its
    // subscriptions, so a strong reference would close a cycle. A result that comes after the
    // router has gone is dropped.
    entry->subscriptions.insert(entry->manager->faceObservationsPublisher().sink(
        [self, deviceID](const std::optional<FaceObservations>& faces) {
            // An empty value is not passed on. A result carries either faces or a mask, so
            // phoneVisionResult queues just the one that came.
            if (auto router = self.lock(); router && faces) router->phoneVisionResult(deviceID, faces, std::nullopt);
        }));
    entry->subscriptions.insert(entry->manager->personSegmentationMaskPublisher().sink(
        [self, deviceID](const std::optional<PixelBuffer>& mask) {
            if (auto router = self.lock(); router && mask) router->phoneVisionResult(deviceID, std::nullopt, mask);
        }));

    // Goes outside the lock when it is not kept.
    std::unique_ptr<PhoneVisionEntry> unused;
    MutexLock lock(mutex_);
    if (!isRegisteredPhone(deviceID)) {
        // The phone's last link went while the manager was being made.
        unused = std::move(entry);
        return nullptr;
    }
    // The null placed here is filled before the lock goes, so no other holder of mutex_ meets an
    // empty entry.
    auto [it, inserted] = networkDeviceVisionManagers_.try_emplace(deviceID, nullptr);
    if (!inserted) {
        unused = std::move(entry);
    } else {
        // A phone that connects after the last update still gets what
        // the scenes asked for it.
        entry->manager->setShouldDetectFaces(phonesDetectingFaces_.count(deviceID) != 0);
        entry->manager->setShouldGeneratePersonSegmentationMask(phonesGeneratingMasks_.count(deviceID) != 0);
        it->second = std::move(entry);
    }
    return it->second->manager;
}

std::shared_ptr<VisionManager> AVServerRouter::skimmingVisionManager(const UuidBytes& sceneID) {
    return sceneVisionManager(sceneID, SceneRole::skimming);
}

std::shared_ptr<VisionManager> AVServerRouter::scrubbingVisionManager(const UuidBytes& sceneID) {
    return sceneVisionManager(sceneID, SceneRole::scrubbing);
}

// One body serves both roles: the role chooses the table here and, captured by the sinks, the
// compositor that gets the results. Unlike a phone's manager, a new one gets no detection flags
// here; the two update functions below set them.
std::shared_ptr<VisionManager> AVServerRouter::sceneVisionManager(const UuidBytes& sceneID, SceneRole role) {
    // This only picks the table; its contents are read and changed under mutex_.
    auto& table = role == SceneRole::skimming ? skimmingVisionManagers_ : scrubbingVisionManagers_;
    {
        MutexLock lock(mutex_);
        if (auto it = table.find(sceneID); it != table.end()) return it->second->manager;
    }
    auto entry = std::make_unique<SceneVisionEntry>();
    entry->manager = environment_.makeVisionManager();
    const auto self = weak();
    entry->faceObservations = entry->manager->faceObservationsPublisher().sink(
        [self, sceneID, role](const std::optional<FaceObservations>& faces) {
            if (auto router = self.lock(); router && faces)
                router->sceneVisionResult(sceneID, role, faces, std::nullopt);
        });
    entry->personSegmentation = entry->manager->personSegmentationMaskPublisher().sink(
        [self, sceneID, role](const std::optional<PixelBuffer>& mask) {
            if (auto router = self.lock(); router && mask) router->sceneVisionResult(sceneID, role, std::nullopt, mask);
        });

    // Declared before the lock, so a losing entry, with its manager and subscriptions, is
    // destroyed after mutex_ is released.
    std::unique_ptr<SceneVisionEntry> lost;
    MutexLock lock(mutex_);
    auto [it, inserted] = table.try_emplace(sceneID, nullptr);
    if (inserted)
        it->second = std::move(entry);
    else
        lost = std::move(entry);
    return it->second->manager;
}

bool AVServerRouter::hasSceneVisionManagers(const UuidBytes& sceneID) const {
    MutexLock lock(mutex_);
    return scrubbingVisionManagers_.count(sceneID) != 0 || skimmingVisionManagers_.count(sceneID) != 0;
}

std::map<std::string, std::shared_ptr<VisionManager>> AVServerRouter::captureSessionDebugInfo() const {
    MutexLock lock(mutex_);
    // Lists phones only, not the managers of scenes. The copies share ownership, so a manager
    // stays alive for the caller even if its entry is erased meanwhile.
    std::map<std::string, std::shared_ptr<VisionManager>> managers;
    for (const auto& [id, entry] : networkDeviceVisionManagers_) managers.emplace(id, entry->manager);
    return managers;
}

// Results.

void AVServerRouter::phoneVisionResult(const std::string& deviceID, const std::optional<FaceObservations>& faces,
                                       const std::optional<PixelBuffer>& mask) {
    // While replaying, the live compositors' pictures are dropped by their output sink, so results
    // meant for them are not queued either.
    if (environment_.timeline->state() == TimelineState::replaying) return;
    // One phone can be the base layer of several scenes; the live compositor of each gets the same
    // result.
    for (const auto& scene : scenesShowingPhone(scenes(), deviceID)) {
        const auto live = pipelines(scene).livePipeline;
        if (faces) live->faceObservationsQueue.enqueue(*faces);
        if (mask) live->personSegmentationMaskQueue.enqueue(*mask);
    }
}

// The ID may belong to a camera or to a screen source, since showsLocalSource matches both kinds
// of base layer.
void AVServerRouter::localVisionResult(const std::string& uniqueID, const std::optional<FaceObservations>& faces,
                                       const std::optional<PixelBuffer>& mask) {
    for (const auto& scene : scenesShowingLocalSource(scenes(), uniqueID)) {
        const auto live = pipelines(scene).livePipeline;
        if (faces) live->faceObservationsQueue.enqueue(*faces);
        if (mask) live->personSegmentationMaskQueue.enqueue(*mask);
    }
}

void AVServerRouter::sceneVisionResult(const UuidBytes& sceneID, SceneRole role,
                                       const std::optional<FaceObservations>& faces,
                                       const std::optional<PixelBuffer>& mask) {
    // Looked up anew because a result can arrive after its scene has left the project. The return
    // is needed: pipelines() checks that its scene is not null.
    const auto scene = sceneWithID(scenes(), sceneID);
    if (!scene) return;
    const auto made = pipelines(scene);
    const auto& pipeline = role == SceneRole::skimming ? made.skimmingPipeline : made.scrubbingPipeline;
    if (faces) pipeline->faceObservationsQueue.enqueue(*faces);
    if (mask) pipeline->personSegmentationMaskQueue.enqueue(*mask);
}

// Requests.

void AVServerRouter::updateFaceRecognitionRequests() {
    // The wanted cameras are worked out from scratch on each call. Say scene A auto-frames phone
    // p1, B auto-frames local camera c1, and C shows phone p2 without auto framing: phones becomes
    // {p1} and localCameras {c1}. The scene managers of A and B are switched on, those of C off,
    // and p2's manager off too.
    Requests wanted;
    for (const auto& scene : scenes()) {
        if (!scene) continue;
        // Asking for the two managers also makes them, so each listed scene has both after this
        // loop, whether or not it wants faces.
        const auto scrubbing = scrubbingVisionManager(scene->id());
        const auto skimming = skimmingVisionManager(scene->id());
        scrubbing->setShouldDetectFaces(false);
        skimming->setShouldDetectFaces(false);
        const auto camera = baseLayerCamera(*scene);
        if (!scene->isAutoFraming() || !camera) continue;
        scrubbing->setShouldDetectFaces(true);
        skimming->setShouldDetectFaces(true);
        if (camera->kind() == Camera::Kind::networkCamera)
            wanted.phones.insert(camera->id());
        else
            wanted.localCameras.insert(camera->id());
    }
    // The receiver gets the whole set each time, even an empty one, not the difference from the
    // last call.
    if (environment_.updateFaceRecognition) environment_.updateFaceRecognition(wanted.localCameras);
    std::vector<std::pair<std::shared_ptr<VisionManager>, bool>> phones;
    {
        // Storing the set and listing the managers under one lock leaves no gap: a manager that
        // visionManager() stored earlier is in the list, and one stored later reads the new set.
        MutexLock lock(mutex_);
        phonesDetectingFaces_ = wanted.phones;
        for (const auto& [id, entry] : networkDeviceVisionManagers_)
            phones.emplace_back(entry->manager, wanted.phones.count(id) != 0);
    }
    for (const auto& [manager, on] : phones) manager->setShouldDetectFaces(on);
}

void AVServerRouter::updatePersonSegmentationRequests() {
    // The same steps as for faces, with another condition: the base layer must have a camera and
    // at least one text or image overlay must be masked. Both functions start from nothing, so
    // removing the last masked overlay switches the scene's managers off at the next call.
    Requests wanted;
    for (const auto& scene : scenes()) {
        if (!scene) continue;
        const auto scrubbing = scrubbingVisionManager(scene->id());
        const auto skimming = skimmingVisionManager(scene->id());
        scrubbing->setShouldGeneratePersonSegmentationMask(false);
        skimming->setShouldGeneratePersonSegmentationMask(false);
        const auto camera = baseLayerCamera(*scene);
        if (!camera || !hasMaskedOverlay(*scene)) continue;
        scrubbing->setShouldGeneratePersonSegmentationMask(true);
        skimming->setShouldGeneratePersonSegmentationMask(true);
        if (camera->kind() == Camera::Kind::networkCamera)
            wanted.phones.insert(camera->id());
        else
            wanted.localCameras.insert(camera->id());
    }
    if (environment_.updatePersonSegmentation) environment_.updatePersonSegmentation(wanted.localCameras);
    std::vector<std::pair<std::shared_ptr<VisionManager>, bool>> phones;
    {
        // As with faces, the set and the list must change under the same lock, or a phone
        // connecting in between could keep an outdated flag.
        MutexLock lock(mutex_);
        phonesGeneratingMasks_ = wanted.phones;
        for (const auto& [id, entry] : networkDeviceVisionManagers_)
            phones.emplace_back(entry->manager, wanted.phones.count(id) != 0);
    }
    for (const auto& [manager, on] : phones) manager->setShouldGeneratePersonSegmentationMask(on);
}

// Phone settings.

void AVServerRouter::sendBlurSetting(const Scene& scene) {
    const auto camera = baseLayerCamera(scene);
    // Only a phone that is the base layer's camera and has a known device is told. The value goes
    // out whether blur is on or off, so switching it off reaches the phone as well.
    if (!camera || camera->kind() != Camera::Kind::networkCamera || !camera->networkDevice()) return;
    if (environment_.sendToPhone)
        environment_.sendToPhone(ClientVideoPipelineSettings(scene.isBlurred()), *camera->networkDevice());
}

// Gives a connecting phone its blur setting without waiting for a scene edit. It asks the project
// for its current scene, not the timeline, so the scene of a replayed clip does not count.
void AVServerRouter::deviceConnected(const std::string& deviceID) {
    const auto scene = environment_.timeline->currentTimeline()->currentScene();
    if (scene && showsPhone(*scene, deviceID)) sendBlurSetting(*scene);
}

}  // namespace sorven
