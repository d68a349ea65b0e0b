// What a process listening at the USB daemon's path may send this client:
// a stream of 16-byte headers, each followed by the body it announces, read
// as daemon replies. A header's length is accepted only within the frame
// bound; a body is either one of the replies this client acts on or nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "FuzzCheck.h"
#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"
#include "kit/link/usbmux/UsbmuxdReply.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    while (rest.size() >= UsbmuxdFramingProtocol::headerSize) {
        std::error_code error;
        auto length = UsbmuxdFramingProtocol::bodyLength(rest.first<UsbmuxdFramingProtocol::headerSize>(), error);
        const std::uint32_t announced = std::uint32_t{rest[0]} | std::uint32_t{rest[1]} << 8 |
                                        std::uint32_t{rest[2]} << 16 | std::uint32_t{rest[3]} << 24;
        if (error) {
            FUZZ_CHECK(announced < UsbmuxdFramingProtocol::headerSize ||
                       announced > UsbmuxdFramingProtocol::maximumFrameLength);
            return 0;
        }
        FUZZ_CHECK(length + UsbmuxdFramingProtocol::headerSize == announced);
        FUZZ_CHECK(length <= UsbmuxdFramingProtocol::maximumBodyLength);
        rest = rest.subspan(UsbmuxdFramingProtocol::headerSize);
        // The body is what arrived of it; a short one is still a body to read.
        auto body = rest.first(std::min(length, rest.size()));
        if (auto reply = UsbmuxdReply::parse(body)) {
            if (auto* result = std::get_if<UsbmuxdReply::Result>(&reply->message)) {
                FUZZ_CHECK(!result->outcome || result->outcome.message().size() > 0);
            } else if (auto* attached = std::get_if<UsbmuxdReply::Attached>(&reply->message)) {
                if (attached->device) FUZZ_CHECK(attached->device->serialNumber.size() <= body.size());
            }
        }
        rest = rest.subspan(body.size());
    }
    // Also the whole input as one body, as a reply whose header was fine.
    (void)UsbmuxdReply::parse(std::span<const std::uint8_t>(data, size));
    return 0;
}
