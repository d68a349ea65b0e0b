// A reply of the USB multiplexing daemon, as this client reads it: the
// outcome of a request, a device that appeared, or a device that went away.
// Replies arrive as XML or binary property lists; anything else the daemon
// says is not a reply this client acts on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <variant>

#include "kit/link/usbmux/USBDevice.h"

namespace sorven {

struct UsbmuxdReply {
    // Empty on success, otherwise a `UsbmuxdError`.
    struct Result {
        std::error_code outcome;
    };
    // The device, when the announced properties hold all eight fields with
    // the expected types.
    struct Attached {
        std::optional<USBDevice> device;
    };
    // The device number, when it was given as an integer.
    struct Detached {
        std::optional<std::int64_t> deviceID;
    };

    std::variant<Result, Attached, Detached> message;

    // Nothing for a body that does not parse, whose top level is not a
    // dictionary, that names no message type or one this client ignores.
    static std::optional<UsbmuxdReply> parse(std::span<const std::uint8_t> body);

    // The outcome of a Result's "Number": success for 0, the daemon error for
    // 1 to 6, `unknown` for any other number or none.
    static std::error_code resultOutcome(std::optional<std::int64_t> number);
};

}  // namespace sorven
