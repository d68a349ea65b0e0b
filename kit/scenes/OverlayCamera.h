// The camera layer: which camera a scene shows and, for a phone, which of
// its lenses. Whether the camera is there to be shown depends on the phone
// links, which live above the scene model, so the availability test takes
// the link's answer as an argument; kit/livescenes asks the connection
// group for it.
//
// JSON keys: "camera" (the Camera object) and "captureDevice" (the lens),
// both left out when absent and optional on reading.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "kit/messages/DeviceInformation.h"
#include "kit/platform/Mutex.h"
#include "kit/scenes/Camera.h"
#include "kit/scenes/Overlay.h"

namespace sorven {

class OverlayCamera final : public Overlay {
public:
    // Whether a phone with this device id is linked now.
    using IsPhoneConnected = std::function<bool(const NetworkDevice&)>;

    // A fresh id.
    explicit OverlayCamera(std::optional<Camera> camera = std::nullopt,
                           DeviceInformation::CaptureDevicePtr captureDevice = nullptr);
    // A layer read from JSON keeps its id.
    explicit OverlayCamera(const UuidBytes& id) : Overlay(OverlayType::camera, id) {}

    std::optional<Camera> camera() const;
    void setCamera(std::optional<Camera> camera);
    // The lens chosen for a phone camera; null when none is.
    DeviceInformation::CaptureDevicePtr captureDevice() const;
    void setCaptureDevice(DeviceInformation::CaptureDevicePtr captureDevice);

    // False without a camera or with no camera; for a phone, what
    // `isPhoneConnected` says; for a local camera, whether its device is
    // attached; true for the placeholder and the first available phone.
    bool isConnected(const IsPhoneConnected& isPhoneConnected) const;
    // The camera kind's icon, crossed out while not connected.
    SceneImages::ImagePtr getIcon(const IsPhoneConnected& isPhoneConnected) const;

    std::shared_ptr<Overlay> copy() const override { return copyLayer(); }
    // The same camera and lens under a fresh id.
    std::shared_ptr<OverlayCamera> copyLayer() const;
    void encode(nlohmann::json& object) const override;
    // Throws JsonDecodingError.
    static std::shared_ptr<OverlayCamera> decode(const JsonReader& reader);

private:
    mutable Mutex mutex_;
    std::optional<Camera> camera_ SORVEN_GUARDED_BY(mutex_);
    DeviceInformation::CaptureDevicePtr captureDevice_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
