/*
 * Gives an error its short text form: nwError adds the socket error's message and custom its own
 * text, while the other kinds print just their name.
 */
#include "kit/link/transport/NetworkError.h"

namespace sorven {

std::string NetworkError::description() const {
    switch (kind_) {
        case Kind::nwError: return "nwError(" + platformError_.message() + ")";
        case Kind::custom: return "custom(" + text_ + ")";
        case Kind::dataDiscarded: return "dataDiscarded";
        case Kind::encoding: return "encoding";
        case Kind::noConnection: return "noConnection";
        case Kind::noUSBConnection: return "noUSBConnection";
    }
    return "unknown";
}

}  // namespace sorven
