/*
 * Converts a phone's identity, its device information and its lenses to JSON and back. The
 * functions nest the way the data does: the device calls on the information, which calls on the
 * lenses. Each reader extends the coding path for the one inside it, so an error names the exact
 * spot, down to the index of a lens.
 */
#include "kit/scenes/NetworkDeviceJson.h"

#include <string>
#include <vector>

namespace sorven {

using nlohmann::json;

json networkDeviceJson(const NetworkDevice& device) {
    json object = json::object();
    object["deviceID"] = device.deviceID();
    object["deviceName"] = device.deviceName();
    object["deviceInformation"] = deviceInformationJson(*device.deviceInformation());
    return object;
}

// Keys are read in order and the first bad one throws, so the device is made only after all three
// have been read.
std::shared_ptr<NetworkDevice> networkDeviceFromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    auto deviceID = reader.string("deviceID");
    auto deviceName = reader.string("deviceName");
    const JsonCodingPath informationPath(at, "deviceInformation");
    auto information = deviceInformationFromJson(reader.require("deviceInformation", "Dictionary"), informationPath);
    return NetworkDevice::make(std::move(deviceID), std::move(deviceName), std::move(information));
}

json deviceInformationJson(const DeviceInformation& information) {
    json object = json::object();
    if (information.batteryLevel()) object["batteryLevel"] = *information.batteryLevel();
    // Stored as the enum's raw number, which the reader maps back through
    // batteryStateFromRawValue.
    if (information.batteryState()) object["batteryState"] = static_cast<unsigned>(*information.batteryState());
    if (information.thermalState()) object["thermalState"] = *information.thermalState();
    if (const auto selected = information.selectedCaptureDevice())
        object["selectedCaptureDevice"] = captureDeviceJson(*selected);
    // An empty list is written as [] and stays distinct from an absent one, which writes no key.
    // Null lenses are dropped, so later ones move up in the array.
    if (const auto& lenses = information.captureDevices()) {
        json array = json::array();
        for (const auto& lens : *lenses)
            if (lens) array.push_back(captureDeviceJson(*lens));
        object["captureDevices"] = std::move(array);
    }
    return object;
}

std::shared_ptr<DeviceInformation> deviceInformationFromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    std::optional<std::uint32_t> batteryLevel;
    // find screens out a missing or null key, because uint32 treats the key as required and would
    // throw.
    if (reader.find("batteryLevel")) batteryLevel = reader.uint32("batteryLevel");

    std::optional<DeviceInformation::BatteryState> batteryState;
    if (const auto raw = reader.integerIfPresent("batteryState")) {
        // The range is tested before the narrowing cast, as 256 would otherwise wrap to 0 and be
        // looked up as that state. A number out of range and one that names no state both leave
        // batteryState empty and end in the error below.
        if (*raw >= 0 && *raw <= 0xFF)
            batteryState = DeviceInformation::batteryStateFromRawValue(static_cast<std::uint8_t>(*raw));
        if (!batteryState)
            throw JsonCodingPath(at, "batteryState")
                .dataCorrupted("Cannot initialize BatteryState from invalid UInt8 value " + std::to_string(*raw));
    }

    auto thermalState = reader.stringIfPresent("thermalState");

    DeviceInformation::CaptureDevicePtr selected;
    if (const json* lens = reader.find("selectedCaptureDevice"))
        selected = captureDeviceFromJson(*lens, JsonCodingPath(at, "selectedCaptureDevice"));

    std::optional<std::vector<DeviceInformation::CaptureDevicePtr>> lenses;
    if (const json* array = reader.find("captureDevices")) {
        const JsonCodingPath arrayPath(at, "captureDevices");
        // Any other JSON type is refused here, before the loop indexes into the value by position.
        if (!array->is_array()) throw arrayPath.typeMismatch("Array", *array);
        // Makes the list present before it is filled, so a stored [] reads back as an empty list
        // and not as an absent one.
        lenses.emplace();
        lenses->reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i)
            lenses->push_back(captureDeviceFromJson((*array)[i], JsonCodingPath(arrayPath, i)));
    }
    return DeviceInformation::make(batteryLevel, batteryState, std::move(thermalState), std::move(selected),
                                   std::move(lenses));
}

json captureDeviceJson(const DeviceInformation::CaptureDevice& lens) { return lens.toJson(); }

DeviceInformation::CaptureDevicePtr captureDeviceFromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    const auto raw = reader.integer("type");
    std::optional<DeviceInformation::CaptureDeviceType> type;
    // As with the battery state, the range test keeps a number such as 260 from wrapping to 4 and
    // passing for another type.
    if (raw >= 0 && raw <= 0xFF)
        type = DeviceInformation::captureDeviceTypeFromRawValue(static_cast<std::uint8_t>(raw));
    if (!type)
        throw JsonCodingPath(at, "type")
            .dataCorrupted("Cannot initialize CaptureDeviceType from invalid UInt8 value " + std::to_string(raw));
    // Both flags are required, so a lens that lacks either one throws and the whole device
    // information fails with it.
    const bool depth = reader.boolean("supportsDepthData");
    const bool neural = reader.boolean("hasNeuralEngine");
    return std::make_shared<const DeviceInformation::CaptureDevice>(*type, depth, neural);
}

}  // namespace sorven
