// Which camera a scene's camera layer shows: a phone (its shared
// NetworkDevice), a local capture device, none, the set-up placeholder, or
// whichever phone is available first. A value: copies share the phone or
// device object they name. `id()` is what the camera history stores;
// phones are told apart by device id and local devices by unique id, never
// by the object.
//
// JSON: an object with one of "avDeviceUniqueID" (a local device's unique
// id), "device" (the phone's NetworkDevice), "noCamera": true (also written
// for the set-up placeholder) or "firstAvailableNetworkCamera": true.
// Reading takes the first of "avDeviceUniqueID" (when that device is
// attached: among the devices the document is read with, see
// JsonCodingPath), "device" and a true "firstAvailableNetworkCamera"; a local
// device that is not attached keeps its unique id and reads as a local
// camera without device, so a scene saved while the camera is unplugged
// keeps the user's choice. Anything else reads as no camera; "noCamera"
// itself is never read.
//
// A value may be read from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/messages/DeviceInformation.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven {

class JsonCodingPath;

class Camera {
public:
    enum class Kind { networkCamera, avCamera, noCamera, setupCamera, firstAvailableNetworkCamera };

    // `device` must not be null.
    static Camera networkCamera(std::shared_ptr<NetworkDevice> device);
    // `device` must not be null.
    static Camera avCamera(VideoCaptureDevicePtr device);
    // A local camera known by its unique id alone (one that is not attached).
    static Camera avCamera(std::string uniqueID);
    static Camera noCamera() { return Camera(Kind::noCamera); }
    static Camera setupCamera() { return Camera(Kind::setupCamera); }
    static Camera firstAvailableNetworkCamera() { return Camera(Kind::firstAvailableNetworkCamera); }

    Kind kind() const { return kind_; }

    // The phone's device id, the local device's unique id, or "no_camera",
    // "setup_camera", "first_network_camera".
    std::string id() const;
    // The phone's name, the local device's name (its unique id while it is
    // not attached), "No camera", or "Sorven for iOS" for the placeholder and
    // the first available phone.
    std::string description() const;
    // The lens a phone reports in use; nothing for every other choice.
    std::optional<DeviceInformation::CaptureDeviceType> lens() const;
    // True for a phone and for the first available phone.
    bool hasLens() const { return isClient(); }
    bool isClient() const { return kind_ == Kind::networkCamera || kind_ == Kind::firstAvailableNetworkCamera; }

    // The phone of a phone camera; null for every other choice.
    const std::shared_ptr<NetworkDevice>& networkDevice() const { return device_; }
    // The device of a local camera, when it was attached as the value was
    // made (or read); null for a camera known by its id alone and for every
    // other choice.
    VideoCaptureDevicePtr captureDevice() const;
    // The unique id of a local camera; nothing for every other choice.
    std::optional<std::string> localDeviceID() const;

    // Phones by device id, local cameras by unique id, the rest by kind.
    friend bool operator==(const Camera& a, const Camera& b);

    nlohmann::json toJson() const;
    // Throws JsonDecodingError for a present key with a value of the wrong type.
    static Camera fromJson(const nlohmann::json& value, const JsonCodingPath& at);

    // Name fragments of preferred local cameras, best first.
    static const std::vector<std::string>& priorityOrder();
    // The place in `priorityOrder` of the first fragment found in the
    // description (letter case ignored); 99 when none is.
    int priorityIndex() const;
    // The earliest camera with the lowest priority index; nothing for an
    // empty list.
    static std::optional<Camera> highestPriority(const std::vector<Camera>& cameras);

private:
    explicit Camera(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::shared_ptr<NetworkDevice> device_;
    VideoCaptureDevicePtr captureDevice_;
    std::string localDeviceID_;
};

}  // namespace sorven
