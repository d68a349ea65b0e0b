#include "kit/link/transport/NetworkConnectionState.h"

namespace sorven {

std::string NetworkConnectionState::description() const {
    switch (kind_) {
        case Kind::waiting: return "waiting(" + error_.message() + ")";
        case Kind::failed: return "failed(" + error_.message() + ")";
        case Kind::setup: return "setup";
        case Kind::preparing: return "preparing";
        case Kind::ready: return "ready";
        case Kind::cancelled: return "cancelled";
    }
    return "unknown";
}

bool NetworkConnectionState::operator==(const NetworkConnectionState& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::waiting: return error_ == other.error_;
        case Kind::failed: return error_.message() == other.error_.message();
        default: return true;
    }
}

}  // namespace sorven
