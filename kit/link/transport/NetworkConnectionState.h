// Where a link stands: setting up, preparing, ready, waiting on an error it
// may recover from, failed, or cancelled. A link is connected exactly when
// ready, and is never reused after failed or cancelled.
#pragma once

#include <string>
#include <system_error>

namespace sorven {

class NetworkConnectionState {
public:
    enum class Kind { waiting, failed, setup, preparing, ready, cancelled };

    static NetworkConnectionState waiting(std::error_code error) { return {Kind::waiting, error}; }
    static NetworkConnectionState failed(std::error_code error) { return {Kind::failed, error}; }
    static NetworkConnectionState setup() { return {Kind::setup, {}}; }
    static NetworkConnectionState preparing() { return {Kind::preparing, {}}; }
    static NetworkConnectionState ready() { return {Kind::ready, {}}; }
    static NetworkConnectionState cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    const std::error_code& error() const { return error_; }
    bool isFinal() const { return kind_ == Kind::failed || kind_ == Kind::cancelled; }
    std::string description() const;
    // What a link logs when it enters this state, about `subject`.
    std::string logLine(const std::string& subject) const;

    // Two waiting states match when their errors do; two failed states when
    // their errors read the same (the same failure may come from different
    // error categories); every other state matches only itself.
    bool operator==(const NetworkConnectionState& other) const;

private:
    NetworkConnectionState(Kind kind, std::error_code error) : kind_(kind), error_(error) {}
    Kind kind_;
    std::error_code error_;
};

}  // namespace sorven
