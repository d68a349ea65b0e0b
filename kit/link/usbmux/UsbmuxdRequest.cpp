/*
 * Builds the two request bodies from a shared dictionary and returns them as XML without a frame
 * header, which the sender has to add.
 */
#include "kit/link/usbmux/UsbmuxdRequest.h"

#include <string>
#include <utility>

#include "kit/link/usbmux/PlistNode.h"
#include "kit/link/usbmux/PropertyListValue.h"

namespace sorven {

namespace {
// Holds the members both requests share; `connect` adds its own two before writing the XML.
PlistNode request(const char* messageType) {
    auto body = PlistNode::dictionary();
    body.set("MessageType", PlistNode::string(messageType));
    body.set("ClientVersionString", PlistNode::string(UsbmuxdRequest::clientName));
    body.set("ProgName", PlistNode::string(UsbmuxdRequest::clientName));
    return body;
}
}  // namespace

std::vector<std::uint8_t> UsbmuxdRequest::listen() { return request("Listen").xml(); }

std::vector<std::uint8_t> UsbmuxdRequest::connect(std::int64_t deviceID, std::uint16_t port) {
    auto body = request("Connect");
    body.set("DeviceID", PropertyListValue{deviceID}.encode());
    // Swapped before encoding: port 2345 (0x0929) is written as 10505 (0x2909).
    body.set("PortNumber", PropertyListValue{swappedPort(port)}.encode());
    return body.xml();
}

}  // namespace sorven
