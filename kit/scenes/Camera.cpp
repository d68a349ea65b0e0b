/*
 * Builds camera choices, compares them, stores them as JSON and ranks them by name. The kind
 * decides which of the other fields mean anything, and the factories keep them in step: a phone
 * kind has a non-null device, which id, description, lens and toJson dereference unchecked. A
 * local camera is identified by its id text, with or without a device object. Ranking builds on
 * description, so it follows the name a device reports at that moment.
 */
#include "kit/scenes/Camera.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"
#include "kit/scenes/NetworkDeviceJson.h"

namespace sorven {

using nlohmann::json;

Camera Camera::networkCamera(std::shared_ptr<NetworkDevice> device) {
    if (!device) throw std::invalid_argument("a phone camera needs its device");
    Camera camera(Kind::networkCamera);
    camera.device_ = std::move(device);
    return camera;
}

Camera Camera::avCamera(VideoCaptureDevicePtr device) {
    if (!device) throw std::invalid_argument("a local camera needs its device");
    Camera camera(Kind::avCamera);
    // The id is taken before the device pointer is moved away, and it is what identity and JSON
    // use from then on.
    camera.localDeviceID_ = device->uniqueID();
    camera.captureDevice_ = std::move(device);
    return camera;
}

// Leaves captureDevice_ null, so description falls back to the id. An empty id is not refused
// here; fromJson filters it out before calling.
Camera Camera::avCamera(std::string uniqueID) {
    Camera camera(Kind::avCamera);
    camera.localDeviceID_ = std::move(uniqueID);
    return camera;
}

std::string Camera::id() const {
    switch (kind_) {
        case Kind::networkCamera: return device_->deviceID();
        case Kind::avCamera: return localDeviceID_;
        case Kind::noCamera: return "no_camera";
        case Kind::setupCamera: return "setup_camera";
        case Kind::firstAvailableNetworkCamera: return "first_network_camera";
    }
    return "no_camera";
}

std::string Camera::description() const {
    switch (kind_) {
        case Kind::networkCamera: return device_->deviceName();
        case Kind::avCamera: {
            const auto device = captureDevice();
            return device ? device->localizedName() : localDeviceID_;
        }
        case Kind::noCamera: return "No camera";
        case Kind::setupCamera:
        case Kind::firstAvailableNetworkCamera: return "Sorven for iOS";
    }
    return "No camera";
}

std::optional<DeviceInformation::CaptureDeviceType> Camera::lens() const {
    if (kind_ != Kind::networkCamera) return std::nullopt;
    const auto selected = device_->deviceInformation()->selectedCaptureDevice();
    if (!selected) return std::nullopt;
    return selected->type();
}

VideoCaptureDevicePtr Camera::captureDevice() const { return kind_ == Kind::avCamera ? captureDevice_ : nullptr; }

std::optional<std::string> Camera::localDeviceID() const {
    if (kind_ != Kind::avCamera) return std::nullopt;
    return localDeviceID_;
}

// A local camera made from a device equals one made from its id alone, since only the id text is
// compared.
bool operator==(const Camera& a, const Camera& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Camera::Kind::networkCamera: return a.device_->deviceID() == b.device_->deviceID();
        case Camera::Kind::avCamera: return a.localDeviceID_ == b.localDeviceID_;
        // The remaining kinds carry no data, so equal kinds are equal values.
        default: return true;
    }
}

json Camera::toJson() const {
    json object = json::object();
    switch (kind_) {
        case Kind::networkCamera: object["device"] = networkDeviceJson(*device_); break;
        case Kind::avCamera: object["avDeviceUniqueID"] = localDeviceID_; break;
        case Kind::noCamera:
        // Both kinds share one key, so a saved set-up placeholder reads back as noCamera.
        case Kind::setupCamera: object["noCamera"] = true; break;
        case Kind::firstAvailableNetworkCamera: object["firstAvailableNetworkCamera"] = true; break;
    }
    return object;
}

Camera Camera::fromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    const auto uniqueID = reader.stringIfPresent("avDeviceUniqueID");
    // An attached local device wins over the other keys. When it is not attached, its id is kept
    // aside and used only after "device" and "firstAvailableNetworkCamera" have had their turn.
    if (uniqueID) {
        if (auto device = at.devices().attachedDevice(*uniqueID)) return avCamera(std::move(device));
    }
    if (const json* device = reader.find("device"))
        return networkCamera(networkDeviceFromJson(*device, JsonCodingPath(at, "device")));
    if (reader.booleanIfPresent("firstAvailableNetworkCamera").value_or(false)) return firstAvailableNetworkCamera();
    // A device that is not attached keeps its id, so the choice survives a
    // save while it is unplugged; an empty id names nothing.
    if (uniqueID && !uniqueID->empty()) return avCamera(*uniqueID);
    return noCamera();
}

// The position in this list is the rank priorityIndex returns, so reordering it changes which
// camera is preferred. Built once and returned by reference.
const std::vector<std::string>& Camera::priorityOrder() {
    static const std::vector<std::string> order = {"Cam Link", "ILCE",  "LUMIX", "EOS", "FUJIFILM",
                                                   "OM-D",     "GoPro", "Logi",  "USB"};
    return order;
}

namespace {
// Changes only ASCII letters, whatever the locale; other bytes, such as those of UTF-8 names, pass
// through as they are.
std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
}  // namespace

// The list order decides, not the position in the name: "USB Logi" gives 7 for "Logi", although
// "USB", at 8, comes first in the text.
int Camera::priorityIndex() const {
    const std::string name = upperCased(description());
    const auto& order = priorityOrder();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (name.find(upperCased(order[i])) != std::string::npos) return static_cast<int>(i);
    return 99;
}

std::optional<Camera> Camera::highestPriority(const std::vector<Camera>& cameras) {
    std::optional<Camera> best;
    int bestIndex = 0;
    for (const auto& camera : cameras) {
        const int index = camera.priorityIndex();
        // The strict comparison keeps the earlier camera on a tie: indexes 99, 7, 7 pick the
        // second. Testing best first matters because bestIndex holds no real rank until a camera
        // has been taken; a camera ranked 99 is still chosen when nothing better follows.
        if (!best || index < bestIndex) {
            best = camera;
            bestIndex = index;
        }
    }
    return best;
}

}  // namespace sorven
