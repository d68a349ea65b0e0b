// The failure results the USB multiplexing daemon answers a request with.
// They travel as `std::error_code`s of their own category, so a session's
// failed state carries a daemon refusal and a socket error alike.
#pragma once

#include <cstdint>
#include <optional>
#include <system_error>

namespace sorven {

enum class UsbmuxdError : int {
    badCommand = 1,
    deviceNotConnected = 2,
    portNotAvailable = 3,
    unknown = 4,
    malformedRequest = 5,
    badVersion = 6,
};

// The case for 1 to 6, nothing for any other raw value.
std::optional<UsbmuxdError> usbmuxdErrorFromRawValue(std::int64_t rawValue);
constexpr int rawValue(UsbmuxdError error) { return static_cast<int>(error); }

const std::error_category& usbmuxdErrorCategory();
inline std::error_code make_error_code(UsbmuxdError error) { return {static_cast<int>(error), usbmuxdErrorCategory()}; }

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::UsbmuxdError> : std::true_type {};
