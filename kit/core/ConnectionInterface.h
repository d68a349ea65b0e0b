// The physical path a phone link takes, and the icon that stands for it.
#pragma once

#include <string_view>

namespace sorven {

enum class ConnectionInterface { usb, wifi, peerToPeer };

// The image name of the interface's icon; a peer-to-peer radio link shows
// the Wi-Fi icon.
constexpr std::string_view imageName(ConnectionInterface interface) {
    switch (interface) {
        case ConnectionInterface::usb: return "icon_usb";
        case ConnectionInterface::wifi: return "icon_wifi";
        case ConnectionInterface::peerToPeer: return "icon_wifi";
    }
    return "icon_wifi";
}

}  // namespace sorven
