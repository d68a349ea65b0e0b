/*
 * Converts battery, thermal and capture-device state to and from its keyed message form, turns
 * single capture devices into JSON and back, and renders everything as debug text. Raw numbers
 * pass through the two FromRawValue functions before they become enum values, so later casts and
 * lookups meet known cases only. Optional fields that are absent get no key, and decoding turns a
 * missing key back into absence. The selected device can be replaced while others read it, so
 * encode and debugDescription each take one copy through the locked getter.
 */
#include "kit/messages/DeviceInformation.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorven {

// The accepted range 0 to 3 must stay in step with the enumeration and with the name table in
// debugDescription, which is indexed by the same value.
std::optional<DeviceInformation::BatteryState> DeviceInformation::batteryStateFromRawValue(std::uint8_t raw) {
    if (raw > 3) return std::nullopt;
    return static_cast<BatteryState>(raw);
}

// Accepts 0 to 4, one number for each of the five types that description() names.
std::optional<DeviceInformation::CaptureDeviceType> DeviceInformation::captureDeviceTypeFromRawValue(std::uint8_t raw) {
    if (raw > 4) return std::nullopt;
    return static_cast<CaptureDeviceType>(raw);
}

std::string_view DeviceInformation::description(CaptureDeviceType type) {
    switch (type) {
        case CaptureDeviceType::none: return "None";
        case CaptureDeviceType::selfie: return "Selfie";
        case CaptureDeviceType::ultraWide: return "Ultra Wide";
        case CaptureDeviceType::wide: return "Wide";
        case CaptureDeviceType::telephoto: return "Telephoto";
    }
    return "None";
}

void DeviceInformation::CaptureDevice::encode(KeyedEncoder& encoder) const {
    encoder.encode("type", static_cast<std::uint8_t>(type_));
    encoder.encode("supportsDepthData", supportsDepthData_);
    encoder.encode("hasNeuralEngine", hasNeuralEngine_);
}

std::shared_ptr<const DeviceInformation::CaptureDevice> DeviceInformation::CaptureDevice::decode(
    const KeyedDecoder& decoder) {
    const auto type = decoder.decodeRawValue<CaptureDeviceType, std::uint8_t>("type", &captureDeviceTypeFromRawValue);
    return std::make_shared<const CaptureDevice>(type, decoder.decode<bool>("supportsDepthData"),
                                                 decoder.decode<bool>("hasNeuralEngine"));
}

nlohmann::json DeviceInformation::CaptureDevice::toJson() const {
    return {{"type", static_cast<unsigned>(type_)},
            {"supportsDepthData", supportsDepthData_},
            {"hasNeuralEngine", hasNeuralEngine_}};
}

std::shared_ptr<const DeviceInformation::CaptureDevice> DeviceInformation::CaptureDevice::fromJson(
    const nlohmann::json& json) {
    // Unlike the keyed decode, this answers null for every shape it does not accept, and checks
    // each field's kind before get is called on it.
    if (!json.is_object()) return nullptr;
    const auto type = json.find("type");
    const auto depth = json.find("supportsDepthData");
    const auto neural = json.find("hasNeuralEngine");
    // Each iterator is compared with end() before it is dereferenced, so the order within each
    // pair matters. A type written as 2.0 is refused, since JSON holds it as a floating-point
    // number.
    if (type == json.end() || !type->is_number_integer() || depth == json.end() || !depth->is_boolean() ||
        neural == json.end() || !neural->is_boolean()) {
        return nullptr;
    }
    const auto raw = type->get<std::int64_t>();
    // The range is checked before narrowing, because 256 would otherwise wrap to 0 and pass as a
    // known type.
    const auto deviceType =
        raw >= 0 && raw <= 0xFF ? captureDeviceTypeFromRawValue(static_cast<std::uint8_t>(raw)) : std::nullopt;
    if (!deviceType) return nullptr;
    return std::make_shared<const CaptureDevice>(*deviceType, depth->get<bool>(), neural->get<bool>());
}

DeviceInformation::DeviceInformation(std::optional<std::uint32_t> batteryLevel,
                                     std::optional<BatteryState> batteryState, std::optional<std::string> thermalState,
                                     CaptureDevicePtr selectedCaptureDevice,
                                     std::optional<std::vector<CaptureDevicePtr>> captureDevices)
    : batteryLevel_(batteryLevel),
      batteryState_(batteryState),
      thermalState_(std::move(thermalState)),
      captureDevices_(std::move(captureDevices)),
      selectedCaptureDevice_(std::move(selectedCaptureDevice)) {}

DeviceInformation::CaptureDevicePtr DeviceInformation::selectedCaptureDevice() const {
    MutexLock lock(mutex_);
    // Returns a shared pointer of its own, so the caller's device stays alive even if the setter
    // replaces it a moment later.
    return selectedCaptureDevice_;
}

void DeviceInformation::setSelectedCaptureDevice(CaptureDevicePtr device) {
    MutexLock lock(mutex_);
    selectedCaptureDevice_ = std::move(device);
}

void DeviceInformation::encode(KeyedEncoder& encoder) const {
    encoder.encodeIfPresent("batteryLevel", batteryLevel_);
    // The state travels as its raw byte, which decode maps back through batteryStateFromRawValue.
    if (batteryState_) encoder.encode("batteryState", static_cast<std::uint8_t>(*batteryState_));
    encoder.encodeIfPresent("thermalState", thermalState_);
    // The getter is called once, so the test and the encoding see the same device even when
    // another thread sets a new one in between.
    if (const auto selected = selectedCaptureDevice()) encoder.encode("selectedCaptureDevice", *selected);
    // An absent list writes no key, whereas an empty list still opens the array, which keeps the
    // two cases apart.
    if (captureDevices_) {
        auto array = encoder.nestedArray("captureDevices");
        for (const auto& device : *captureDevices_) {
            // A null entry describes no lens, so there is nothing to write.
            if (!device) continue;
            // The element is opened only after the null check, so a null leaves no empty container
            // behind. A list of device, null, device is written as two elements.
            auto element = array.appendContainer();
            device->encode(element);
        }
    }
}

std::shared_ptr<DeviceInformation> DeviceInformation::decode(const KeyedDecoder& decoder) {
    std::optional<BatteryState> batteryState;
    // Presence is tested first so that a missing key means no state, while a key that is there
    // must hold a convertible number.
    if (decoder.contains("batteryState")) {
        batteryState = decoder.decodeRawValue<BatteryState, std::uint8_t>("batteryState", &batteryStateFromRawValue);
    }
    CaptureDevicePtr selected;
    if (decoder.contains("selectedCaptureDevice")) selected = decoder.decode<CaptureDevice>("selectedCaptureDevice");
    return make(decoder.decodeIfPresent<std::uint32_t>("batteryLevel"), batteryState,
                decoder.decodeIfPresent<std::string>("thermalState"), std::move(selected),
                decoder.decodeIfPresent<std::vector<CaptureDevice>>("captureDevices"));
}

namespace {

// The render function runs only when there is a value, and must return a std::string to match the
// "absent" branch.
template <class T, class Render>
std::string optionalText(const std::optional<T>& value, Render render) {
    return value ? render(*value) : std::string("absent");
}

std::string captureDeviceText(const DeviceInformation::CaptureDevice& device) {
    std::string text = "CaptureDevice(type: ";
    text += DeviceInformation::description(device.type());
    text += ", supportsDepthData: ";
    text += device.supportsDepthData() ? "true" : "false";
    text += ", hasNeuralEngine: ";
    text += device.hasNeuralEngine() ? "true" : "false";
    return text + ")";
}

}  // namespace

std::string DeviceInformation::debugDescription() const {
    char address[32];
    // The address tells instances apart in logs; snprintf cuts the text to the buffer if a
    // platform prints pointers at greater length.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // The names stand in raw-value order, because the enum value is the index. Being static, the
    // table can be used in the lambda below without a capture.
    static constexpr std::string_view batteryStates[] = {"unknown", "unplugged", "charging", "full"};
    // One copy serves both the null test and the text further down.
    const auto selected = selectedCaptureDevice();
    std::ostringstream text;
    text << "<DeviceInformation: " << address << "> sorvenMessageType: " << caseName(sorvenMessageType)
         << "; batteryLevel: " << optionalText(batteryLevel_, [](auto v) { return std::to_string(v); })
         << "; batteryState: "
         << optionalText(batteryState_, [](auto v) { return std::string(batteryStates[static_cast<std::size_t>(v)]); })
         << "; thermalState: " << optionalText(thermalState_, [](const auto& v) { return "\"" + v + "\""; })
         << "; selectedCaptureDevice: " << (selected ? captureDeviceText(*selected) : std::string("absent"))
         << "; captureDevices: " << optionalText(captureDevices_, [](const auto& devices) {
                std::string list = "[";
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    if (i) list += ", ";
                    // Null entries are shown here although encode skips them, so the printed list
                    // can be longer than the one sent.
                    list += devices[i] ? captureDeviceText(*devices[i]) : std::string("absent");
                }
                return list + "]";
            });
    return text.str();
}

}  // namespace sorven
