/*
 * Gives the daemon's result numbers a category and a text, so they can travel as ordinary error
 * codes.
 */
#include "kit/link/usbmux/UsbmuxdError.h"

#include <string>

namespace sorven {

namespace {
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "UsbmuxdError"; }
    std::string message(int value) const override {
        switch (static_cast<UsbmuxdError>(value)) {
            case UsbmuxdError::badCommand: return "usbmuxd: bad command";
            case UsbmuxdError::deviceNotConnected: return "usbmuxd: device not connected";
            case UsbmuxdError::portNotAvailable: return "usbmuxd: port not available";
            case UsbmuxdError::unknown: return "usbmuxd: unknown error";
            case UsbmuxdError::malformedRequest: return "usbmuxd: malformed request";
            case UsbmuxdError::badVersion: return "usbmuxd: bad version";
        }
        // Reached for a number outside the enum, which an `std::error_code` can carry: 9 reads
        // "usbmuxd: error 9".
        return "usbmuxd: error " + std::to_string(value);
    }
};
}  // namespace

std::optional<UsbmuxdError> usbmuxdErrorFromRawValue(std::int64_t rawValue) {
    // Checked at 64 bits, before the narrowing cast, which would turn 4294967297 into 1.
    if (rawValue < 1 || rawValue > 6) return std::nullopt;
    return static_cast<UsbmuxdError>(rawValue);
}

const std::error_category& usbmuxdErrorCategory() {
    // Categories compare by address, so all codes must share this one instance.
    static const Category category;
    return category;
}

}  // namespace sorven
