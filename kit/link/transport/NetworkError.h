// The errors the networking layer reports to whoever sent a message: the
// socket's own error, an encoding failure, no open connection, and a few kinds
// kept for the peers' sake that nothing here raises.
#pragma once

#include <string>
#include <system_error>

namespace sorven {

class NetworkError {
public:
    enum class Kind { nwError, custom, dataDiscarded, encoding, noConnection, noUSBConnection };

    static NetworkError nwError(std::error_code error) { return NetworkError(Kind::nwError, error, {}); }
    static NetworkError custom(std::string text) { return NetworkError(Kind::custom, {}, std::move(text)); }
    static NetworkError dataDiscarded() { return NetworkError(Kind::dataDiscarded, {}, {}); }
    static NetworkError encoding() { return NetworkError(Kind::encoding, {}, {}); }
    static NetworkError noConnection() { return NetworkError(Kind::noConnection, {}, {}); }
    static NetworkError noUSBConnection() { return NetworkError(Kind::noUSBConnection, {}, {}); }

    Kind kind() const { return kind_; }
    // The socket's error, for `nwError`.
    const std::error_code& platformError() const { return platformError_; }
    // The text of a `custom` error.
    const std::string& text() const { return text_; }
    std::string description() const;

    bool operator==(const NetworkError&) const = default;

private:
    NetworkError(Kind kind, std::error_code error, std::string text)
        : kind_(kind), platformError_(error), text_(std::move(text)) {}
    Kind kind_;
    std::error_code platformError_;
    std::string text_;
};

}  // namespace sorven
