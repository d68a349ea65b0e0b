// A phone's status and lenses, shared by reference between the connection
// group, the scenes' camera choices and the user interface. From the
// application it names only the lens the phone should use. The selected
// lens may change while link queues read it, so it is guarded; every other
// field is fixed at construction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kit/core/StructuredUserDefault.h"
#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class DeviceInformation {
public:
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::deviceInformation;

    enum class BatteryState : std::uint8_t { unknown = 0, unplugged = 1, charging = 2, full = 3 };
    static std::optional<BatteryState> batteryStateFromRawValue(std::uint8_t raw);

    enum class CaptureDeviceType : std::uint8_t { none = 0, selfie = 1, ultraWide = 2, wide = 3, telephoto = 4 };
    static std::optional<CaptureDeviceType> captureDeviceTypeFromRawValue(std::uint8_t raw);
    // "None", "Selfie", "Ultra Wide", "Wide", "Telephoto".
    static std::string_view description(CaptureDeviceType type);

    // One lens. Immutable, so it is shared freely across threads.
    class CaptureDevice {
    public:
        // An absent flag is stored as false.
        CaptureDevice(CaptureDeviceType type, std::optional<bool> supportsDepthData,
                      std::optional<bool> hasNeuralEngine)
            : type_(type),
              supportsDepthData_(supportsDepthData.value_or(false)),
              hasNeuralEngine_(hasNeuralEngine.value_or(false)) {}

        CaptureDeviceType type() const { return type_; }
        bool supportsDepthData() const { return supportsDepthData_; }
        bool hasNeuralEngine() const { return hasNeuralEngine_; }

        void encode(KeyedEncoder& encoder) const;
        static std::shared_ptr<const CaptureDevice> decode(const KeyedDecoder& decoder);

        // The same field names as the property list, for the settings store.
        nlohmann::json toJson() const;
        // Null for JSON that is not a lens.
        static std::shared_ptr<const CaptureDevice> fromJson(const nlohmann::json& json);

        friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;

    private:
        CaptureDeviceType type_;
        bool supportsDepthData_;
        bool hasNeuralEngine_;
    };
    using CaptureDevicePtr = std::shared_ptr<const CaptureDevice>;

    DeviceInformation(std::optional<std::uint32_t> batteryLevel, std::optional<BatteryState> batteryState,
                      std::optional<std::string> thermalState, CaptureDevicePtr selectedCaptureDevice,
                      std::optional<std::vector<CaptureDevicePtr>> captureDevices);

    template <class... Args>
    static std::shared_ptr<DeviceInformation> make(Args&&... args) {
        return std::make_shared<DeviceInformation>(std::forward<Args>(args)...);
    }

    const std::optional<std::uint32_t>& batteryLevel() const { return batteryLevel_; }
    const std::optional<BatteryState>& batteryState() const { return batteryState_; }
    const std::optional<std::string>& thermalState() const { return thermalState_; }
    const std::optional<std::vector<CaptureDevicePtr>>& captureDevices() const { return captureDevices_; }

    // Null when absent.
    CaptureDevicePtr selectedCaptureDevice() const;
    void setSelectedCaptureDevice(CaptureDevicePtr device);

    void encode(KeyedEncoder& encoder) const;
    static std::shared_ptr<DeviceInformation> decode(const KeyedDecoder& decoder);

    // "<DeviceInformation: 0x…> sorvenMessageType: deviceInformation; batteryLevel: …; …"
    std::string debugDescription() const;

private:
    const std::optional<std::uint32_t> batteryLevel_;
    const std::optional<BatteryState> batteryState_;
    const std::optional<std::string> thermalState_;
    const std::optional<std::vector<CaptureDevicePtr>> captureDevices_;
    mutable Mutex mutex_;
    CaptureDevicePtr selectedCaptureDevice_ SORVEN_GUARDED_BY(mutex_);
};

// A lens can be kept as a setting, in its JSON form.
template <>
inline constexpr bool isStructuredUserDefault<DeviceInformation::CaptureDevice> = true;

}  // namespace sorven

// JSON of a lens for the settings store; reading JSON that is not a lens
// throws, which a setting reads as no value.
template <>
struct nlohmann::adl_serializer<sorven::DeviceInformation::CaptureDevice> {
    static void to_json(nlohmann::json& json, const sorven::DeviceInformation::CaptureDevice& device) {
        json = device.toJson();
    }
    static sorven::DeviceInformation::CaptureDevice from_json(const nlohmann::json& json) {
        auto device = sorven::DeviceInformation::CaptureDevice::fromJson(json);
        if (!device) throw std::invalid_argument("not a lens record");
        return *device;
    }
};
