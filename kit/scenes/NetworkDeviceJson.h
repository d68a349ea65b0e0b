// The JSON form of a phone's identity as scenes store it inside a camera
// choice: {"deviceID", "deviceName", "deviceInformation"}, all three
// required. The device information leaves out every absent field and
// reads a missing or null key as absent; a lens is {"type" 0...4,
// "supportsDepthData", "hasNeuralEngine"}, all required.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "kit/messages/DeviceInformation.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/JsonReader.h"

namespace sorven {

nlohmann::json networkDeviceJson(const NetworkDevice& device);
// Throws JsonDecodingError.
std::shared_ptr<NetworkDevice> networkDeviceFromJson(const nlohmann::json& value, const JsonCodingPath& at);

nlohmann::json deviceInformationJson(const DeviceInformation& information);
std::shared_ptr<DeviceInformation> deviceInformationFromJson(const nlohmann::json& value, const JsonCodingPath& at);

nlohmann::json captureDeviceJson(const DeviceInformation::CaptureDevice& lens);
DeviceInformation::CaptureDevicePtr captureDeviceFromJson(const nlohmann::json& value, const JsonCodingPath& at);

}  // namespace sorven
