/*
 * Keeps the chosen camera and lens behind one mutex and derives the connection state, the icon,
 * copies and JSON from them. The getters return copies, so isConnected and getIcon judge a
 * snapshot and later changes do not affect their answer. Reading JSON goes the other way: decode
 * makes an empty layer with the stored id, then fills in the fields it finds.
 */
#include "kit/scenes/OverlayCamera.h"
#include "kit/platform/Mutex.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"
#include "kit/scenes/NetworkDeviceJson.h"

namespace sorven {

OverlayCamera::OverlayCamera(std::optional<Camera> camera, DeviceInformation::CaptureDevicePtr captureDevice)
    : Overlay(OverlayType::camera, makeUuidBytes()),
      camera_(std::move(camera)),
      captureDevice_(std::move(captureDevice)) {}

std::optional<Camera> OverlayCamera::camera() const {
    MutexLock lock(mutex_);
    return camera_;
}

void OverlayCamera::setCamera(std::optional<Camera> camera) {
    MutexLock lock(mutex_);
    // The parameter takes the old camera away and outlives the lock, so the old value is destroyed
    // with the mutex released.
    camera_.swap(camera);
}

DeviceInformation::CaptureDevicePtr OverlayCamera::captureDevice() const {
    MutexLock lock(mutex_);
    return captureDevice_;
}

void OverlayCamera::setCaptureDevice(DeviceInformation::CaptureDevicePtr captureDevice) {
    MutexLock lock(mutex_);
    captureDevice_.swap(captureDevice);
}

bool OverlayCamera::isConnected(const IsPhoneConnected& isPhoneConnected) const {
    // Works on a copy, so the callback below runs without mutex_ held and may itself read this
    // layer.
    const auto chosen = camera();
    if (!chosen) return false;
    switch (chosen->kind()) {
        case Camera::Kind::noCamera: return false;
        // An empty callback counts as no phone linked.
        case Camera::Kind::networkCamera: return isPhoneConnected && isPhoneConnected(*chosen->networkDevice());
        case Camera::Kind::avCamera: return chosen->captureDevice() != nullptr;
        case Camera::Kind::setupCamera:
        case Camera::Kind::firstAvailableNetworkCamera: return true;
    }
    return false;
}

SceneImages::ImagePtr OverlayCamera::getIcon(const IsPhoneConnected& isPhoneConnected) const {
    return isConnected(isPhoneConnected) ? type().iconOn() : type().iconOff();
}

std::shared_ptr<OverlayCamera> OverlayCamera::copyLayer() const {
    // One lock for both fields keeps the copy from pairing a new camera with an old lens.
    MutexLock lock(mutex_);
    return std::make_shared<OverlayCamera>(camera_, captureDevice_);
}

void OverlayCamera::encode(nlohmann::json& object) const {
    Overlay::encode(object);
    MutexLock lock(mutex_);
    if (camera_) object["camera"] = camera_->toJson();
    if (captureDevice_) object["captureDevice"] = captureDeviceJson(*captureDevice_);
}

std::shared_ptr<OverlayCamera> OverlayCamera::decode(const JsonReader& reader) {
    auto layer = std::make_shared<OverlayCamera>(decodeId(reader));
    MutexLock lock(layer->mutex_);
    if (const auto* camera = reader.find("camera"))
        layer->camera_ = Camera::fromJson(*camera, JsonCodingPath(reader.path(), "camera"));
    if (const auto* lens = reader.find("captureDevice"))
        layer->captureDevice_ = captureDeviceFromJson(*lens, JsonCodingPath(reader.path(), "captureDevice"));
    return layer;
}

}  // namespace sorven
