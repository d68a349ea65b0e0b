/*
 * Turns a link's state into text and decides when two states are equal. Both text functions switch
 * on the kind and add the error's message only for waiting and failed; for the other kinds the
 * factories store an empty error code, which neither the text nor the comparison looks at.
 */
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

std::string NetworkConnectionState::logLine(const std::string& subject) const {
    switch (kind_) {
        case Kind::waiting: return subject + " waiting with error: " + error_.message();
        case Kind::failed: return subject + " failed with error: " + error_.message();
        case Kind::setup: return subject + " setup";
        case Kind::preparing: return subject + " preparing";
        case Kind::ready: return subject + " established";
        case Kind::cancelled: return subject + " cancelled";
    }
    return subject;
}

bool NetworkConnectionState::operator==(const NetworkConnectionState& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::waiting: return error_ == other.error_;
        // Comparing text lets codes from two categories match if both give the same message, which
        // error_code's own == would reject.
        case Kind::failed: return error_.message() == other.error_.message();
        default: return true;
    }
}

}  // namespace sorven
