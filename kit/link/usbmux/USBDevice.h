// One device as the USB multiplexing daemon announces it when it is
// attached. Every field takes part in equality and ordering, so two reports
// of the same device number that differ in any property are two devices.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace sorven {

struct USBDevice {
    // "USB" for a cable; the daemon may also report devices it reaches
    // another way, which count as network devices.
    enum class ConnectionType { usb, network };

    std::int64_t deviceID = 0;
    std::int64_t productID = 0;
    std::int64_t locationID = 0;
    std::int64_t connectionSpeed = 0;
    ConnectionType connectionType = ConnectionType::usb;
    std::string serialNumber;
    std::string usbSerialNumber;
    std::string udid;

    auto operator<=>(const USBDevice&) const = default;
};

}  // namespace sorven
