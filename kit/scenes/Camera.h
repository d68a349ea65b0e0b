// Which camera a scene shows: a phone (its shared NetworkDevice), a local
// capture device (by its unique id), none, the set-up placeholder, or
// whichever phone is available first. `id()` is what the camera history
// stores; phones are told apart by their device id, never by the object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/messages/NetworkDevice.h"

namespace sorven {

class Camera {
public:
    enum class Kind { networkCamera, avCamera, noCamera, setupCamera, firstAvailableNetworkCamera };

    // `device` must not be null.
    static Camera networkCamera(std::shared_ptr<NetworkDevice> device);
    static Camera avCamera(std::string uniqueID);
    static Camera noCamera() { return Camera(Kind::noCamera); }
    static Camera setupCamera() { return Camera(Kind::setupCamera); }
    static Camera firstAvailableNetworkCamera() { return Camera(Kind::firstAvailableNetworkCamera); }

    Kind kind() const { return kind_; }

    // The phone's device id, the local device's unique id, or the fixed
    // identifier of the other choices.
    std::string id() const;
    // The phone of a phone camera; null for every other choice.
    const std::shared_ptr<NetworkDevice>& networkDevice() const { return device_; }
    // The unique id of a local capture device; nothing for every other choice.
    std::optional<std::string> avDeviceID() const;

private:
    explicit Camera(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::shared_ptr<NetworkDevice> device_;
    std::string avDeviceID_;
};

}  // namespace sorven
