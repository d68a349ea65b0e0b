/*
 * Holds the scene's state in two ways: plain fields are read and written whole under one mutex,
 * while the base layer and the overlay list live in published members that announce assignments.
 * Edits to the overlays take a copy of the list, change it and assign it back, so subscribers get
 * a complete new list. Copying a scene goes through the same accessors and setters, apart from the
 * plain fields it transfers under both scenes' locks.
 */
#include "kit/scenes/Scene.h"
#include "kit/platform/Mutex.h"

#include <algorithm>

namespace sorven {

std::shared_ptr<Scene> Scene::make(std::string title) {
    return std::make_shared<Scene>(Passkey(), makeUuidBytes(), std::move(title));
}

Scene::Scene(Passkey, const UuidBytes& id, std::string title) : id_(id), title_(std::move(title)) {}

std::string Scene::title() const {
    MutexLock lock(mutex_);
    return title_;
}

void Scene::setTitle(std::string title) {
    MutexLock lock(mutex_);
    // Swapping keeps the critical section short: the previous title is destroyed with the
    // parameter, after the lock is gone.
    title_.swap(title);
}

Theme Scene::theme() const {
    MutexLock lock(mutex_);
    return theme_;
}

void Scene::setTheme(Theme theme) {
    MutexLock lock(mutex_);
    theme_ = theme;
}

bool Scene::isBlurred() const {
    MutexLock lock(mutex_);
    return isBlurred_;
}

void Scene::setBlurred(bool blurred) {
    MutexLock lock(mutex_);
    isBlurred_ = blurred;
}

bool Scene::isAutoFraming() const {
    MutexLock lock(mutex_);
    return isAutoFraming_;
}

void Scene::setAutoFraming(bool autoFraming) {
    MutexLock lock(mutex_);
    isAutoFraming_ = autoFraming;
}

AutoFrameSettings Scene::autoFrameSettings() const {
    MutexLock lock(mutex_);
    return autoFrameSettings_;
}

void Scene::setAutoFrameSettings(AutoFrameSettings settings) {
    MutexLock lock(mutex_);
    autoFrameSettings_ = settings;
}

std::optional<SampleBuffer> Scene::lastSampleBuffer() const {
    MutexLock lock(mutex_);
    return lastSampleBuffer_;
}

void Scene::setLastSampleBuffer(std::optional<SampleBuffer> sampleBuffer) {
    // The picture it replaces goes back to its pool outside the lock.
    {
        MutexLock lock(mutex_);
        lastSampleBuffer_.swap(sampleBuffer);
    }
}

void Scene::appendOverlay(std::shared_ptr<Overlay> overlay) {
    // Reading and assigning are two separate steps, so callers must not edit the overlays from two
    // threads at once; a change stored between the steps would be overwritten by this list.
    auto list = overlays();
    list.push_back(std::move(overlay));
    setOverlays(std::move(list));
}

std::optional<std::string> Scene::baseLayerCaptureID() const {
    const auto layer = baseLayer();
    if (!layer) return std::nullopt;
    if (const auto* camera = layer->cameraLayer()) {
        // A camera layer with no camera chosen falls through to the end and gives nothing, because
        // it is not a screen layer either.
        if (const auto chosen = (*camera)->camera()) return chosen->id();
    }
    if (const auto* screen = layer->screenLayer()) return (*screen)->source().id();
    return std::nullopt;
}

bool Scene::isEmpty() const { return overlays().empty() && !baseLayer(); }

bool Scene::hasOverlayType(OverlayType type) const {
    const auto list = overlays();
    return std::any_of(list.begin(), list.end(), [&](const auto& overlay) { return overlay->type() == type; });
}

void Scene::removeAllOverlays(OverlayType type) {
    auto list = overlays();
    // The remaining overlays keep their order: removing images from image, text, image, video
    // leaves text, video.
    std::erase_if(list, [&](const auto& overlay) { return overlay->type() == type; });
    setOverlays(std::move(list));
}

void Scene::removeOverlay(const UuidBytes& id, OverlayType) {
    auto list = overlays();
    std::erase_if(list, [&](const auto& overlay) { return overlay->id() == id; });
    setOverlays(std::move(list));
}

std::shared_ptr<Scene> Scene::copy() const {
    // The title is read through its accessor before the block below, as that accessor takes the
    // same mutex itself.
    auto scene = make(title());
    {
        MutexLock lock(mutex_);
        MutexLock theirs(scene->mutex_);  // a scene nobody else knows yet
        scene->theme_ = theme_;
        scene->isBlurred_ = isBlurred_;
        scene->isAutoFraming_ = isAutoFraming_;
        scene->autoFrameSettings_ = autoFrameSettings_;
    }
    // The layer object itself is copied, not just its pointer; sharing it would let an edit in one
    // scene show up in the other.
    if (const auto layer = baseLayer()) {
        if (const auto* camera = layer->cameraLayer())
            scene->setBaseLayer(Layer::camera((*camera)->copyLayer()));
        else if (const auto* screen = layer->screenLayer())
            scene->setBaseLayer(Layer::screen((*screen)->copyLayer()));
    }
    OverlayList copies;
    // The copies are gathered in a local list and assigned once, so the new scene announces its
    // overlays a single time and in the original order.
    for (const auto& overlay : overlays()) copies.push_back(overlay->copy());
    scene->setOverlays(std::move(copies));
    return scene;
}

}  // namespace sorven
