/*
 * Turns a property list from the daemon into one of three typed replies. The message type picks
 * the alternative, and the helpers then read that alternative's fields. A body that is no known
 * reply gives nothing, while a known reply with bad fields is still returned, with its value left
 * empty or its outcome an error.
 */
#include "kit/link/usbmux/UsbmuxdReply.h"

#include "kit/link/usbmux/PlistNode.h"
#include "kit/link/usbmux/UsbmuxdError.h"

namespace sorven {

namespace {
// Reads all eight members before judging them; one that is missing makes the whole device nothing,
// so no half-filled device gets out.
std::optional<USBDevice> deviceFrom(plist_t properties) {
    if (!properties) return std::nullopt;
    auto deviceID = PlistNode::integerMember(properties, "DeviceID");
    auto productID = PlistNode::integerMember(properties, "ProductID");
    auto locationID = PlistNode::integerMember(properties, "LocationID");
    auto speed = PlistNode::integerMember(properties, "ConnectionSpeed");
    auto type = PlistNode::stringMember(properties, "ConnectionType");
    auto serial = PlistNode::stringMember(properties, "SerialNumber");
    auto usbSerial = PlistNode::stringMember(properties, "USBSerialNumber");
    auto udid = PlistNode::stringMember(properties, "UDID");
    if (!deviceID || !productID || !locationID || !speed || !type || !serial || !usbSerial || !udid)
        return std::nullopt;
    // Any connection type other than exactly "USB" counts as network.
    return USBDevice{*deviceID,
                     *productID,
                     *locationID,
                     *speed,
                     *type == "USB" ? USBDevice::ConnectionType::usb : USBDevice::ConnectionType::network,
                     std::move(*serial),
                     std::move(*usbSerial),
                     std::move(*udid)};
}
}  // namespace

std::error_code UsbmuxdReply::resultOutcome(std::optional<std::int64_t> number) {
    // An empty optional does not equal 0, so a Result without a number cannot pass for success; it
    // ends at `unknown`, as 9 does.
    if (number == 0) return {};
    if (number) {
        if (auto error = usbmuxdErrorFromRawValue(*number)) return *error;
    }
    return UsbmuxdError::unknown;
}

std::optional<UsbmuxdReply> UsbmuxdReply::parse(std::span<const std::uint8_t> body) {
    auto root = PlistNode::parse(body);
    // The member lookups below need a dictionary at the top level, so any other node is turned
    // away first.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    auto type = PlistNode::stringMember(root.get(), "MessageType");
    if (!type) return std::nullopt;
    if (*type == "Result") return UsbmuxdReply{Result{resultOutcome(PlistNode::integerMember(root.get(), "Number"))}};
    if (*type == "Attached")
        return UsbmuxdReply{Attached{deviceFrom(PlistNode::dictionaryMember(root.get(), "Properties"))}};
    if (*type == "Detached") return UsbmuxdReply{Detached{PlistNode::integerMember(root.get(), "DeviceID")}};
    return std::nullopt;
}

}  // namespace sorven
