/*
 * Builds the three kinds of endpoint and answers where to connect and what to print. Each factory
 * fills only the fields of its kind and leaves the others at their defaults, so the readers here
 * choose by kind first. Scoping an endpoint to an interface or resolving it gives a changed copy
 * and leaves the original as it was.
 */
#include "kit/link/transport/NetworkEndpoint.h"

namespace sorven {

NetworkEndpoint NetworkEndpoint::hostPort(std::string host, std::uint16_t port) {
    NetworkEndpoint endpoint(Kind::hostPort);
    endpoint.host_ = std::move(host);
    endpoint.port_ = port;
    return endpoint;
}

NetworkEndpoint NetworkEndpoint::service(std::string name, std::string type, std::string domain) {
    NetworkEndpoint endpoint(Kind::service);
    endpoint.name_ = std::move(name);
    endpoint.type_ = std::move(type);
    endpoint.domain_ = std::move(domain);
    return endpoint;
}

NetworkEndpoint NetworkEndpoint::unixPath(std::string path) {
    NetworkEndpoint endpoint(Kind::unixPath);
    endpoint.path_ = std::move(path);
    return endpoint;
}

std::optional<std::string> NetworkEndpoint::name() const {
    switch (kind_) {
        case Kind::hostPort: return host_;
        case Kind::service: return name_;
        case Kind::unixPath: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> NetworkEndpoint::port() const {
    if (kind_ == Kind::hostPort) return port_;
    return std::nullopt;
}

NetworkEndpoint NetworkEndpoint::onInterface(std::string interfaceName) const {
    NetworkEndpoint copy = *this;
    copy.interfaceName_ = std::move(interfaceName);
    return copy;
}

// A port of 0 leaves a service unresolved, since a nonzero resolved port is the only mark of
// resolution. A copy with new values no longer equals the original, because the defaulted
// comparison covers the resolved fields too.
NetworkEndpoint NetworkEndpoint::resolvedTo(std::string host, std::uint16_t port) const {
    NetworkEndpoint copy = *this;
    copy.resolvedHost_ = std::move(host);
    copy.resolvedPort_ = port;
    return copy;
}

// A socket path and an unresolved service both give nothing, so callers must check before
// connecting.
std::optional<std::pair<std::string, std::uint16_t>> NetworkEndpoint::address() const {
    if (kind_ == Kind::hostPort) return std::make_pair(host_, port_);
    if (kind_ == Kind::service && resolvedPort_ != 0) return std::make_pair(resolvedHost_, resolvedPort_);
    return std::nullopt;
}

std::string NetworkEndpoint::description() const {
    switch (kind_) {
        case Kind::hostPort: return host_ + ":" + std::to_string(port_);
        case Kind::service: {
            std::string text = name_ + "." + type_ + "." + domain_;
            if (resolvedPort_ != 0) text += " at " + resolvedHost_ + ":" + std::to_string(resolvedPort_);
            return text;
        }
        case Kind::unixPath: return path_;
    }
    return {};
}

}  // namespace sorven
