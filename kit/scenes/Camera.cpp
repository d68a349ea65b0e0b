#include "kit/scenes/Camera.h"

#include <stdexcept>

namespace sorven {

Camera Camera::networkCamera(std::shared_ptr<NetworkDevice> device) {
    if (!device) throw std::invalid_argument("a phone camera needs its device");
    Camera camera(Kind::networkCamera);
    camera.device_ = std::move(device);
    return camera;
}

Camera Camera::avCamera(std::string uniqueID) {
    Camera camera(Kind::avCamera);
    camera.avDeviceID_ = std::move(uniqueID);
    return camera;
}

std::string Camera::id() const {
    switch (kind_) {
        case Kind::networkCamera: return device_->deviceID();
        case Kind::avCamera: return avDeviceID_;
        case Kind::noCamera: return "no_camera";
        case Kind::setupCamera: return "setup_camera";
        case Kind::firstAvailableNetworkCamera: return "first_network_camera";
    }
    return "no_camera";
}

std::optional<std::string> Camera::avDeviceID() const {
    if (kind_ != Kind::avCamera) return std::nullopt;
    return avDeviceID_;
}

}  // namespace sorven
