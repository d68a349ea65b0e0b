// Where a listener stands: set up, waiting on an error, ready (accepting),
// failed, or cancelled.
#pragma once

#include <string>
#include <system_error>

namespace sorven {

// Pairs a kind with an error code. The constructor is private, so code outside builds a state
// through the factories, and only `waiting` and `failed` take an error; the others carry a default
// code, which means no error.
class ListenerState {
public:
    enum class Kind { setup, waiting, ready, failed, cancelled };

    static ListenerState setup() { return {Kind::setup, {}}; }
    static ListenerState waiting(std::error_code error) { return {Kind::waiting, error}; }
    static ListenerState ready() { return {Kind::ready, {}}; }
    static ListenerState failed(std::error_code error) { return {Kind::failed, error}; }
    static ListenerState cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    const std::error_code& error() const { return error_; }
    std::string description() const {
        switch (kind_) {
            case Kind::setup: return "setup";
            case Kind::waiting: return "waiting(" + error_.message() + ")";
            case Kind::ready: return "ready";
            case Kind::failed: return "failed(" + error_.message() + ")";
            case Kind::cancelled: return "cancelled";
        }
        // Reached only if `kind_` holds a value outside the enum; it keeps every path returning a
        // string.
        return "unknown";
    }
    // Compares the error too, so two waiting states with different errors are unequal.
    bool operator==(const ListenerState&) const = default;

private:
    ListenerState(Kind kind, std::error_code error) : kind_(kind), error_(error) {}
    Kind kind_;
    std::error_code error_;
};

}  // namespace sorven
