// Where a link goes: a host and port, a Bonjour service (name, type, domain,
// and once resolved the host and port it lives at), or a Unix-domain socket
// path. `name` is what the connection logs print for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorven {

class NetworkEndpoint {
public:
    enum class Kind { hostPort, service, unixPath };

    static NetworkEndpoint hostPort(std::string host, std::uint16_t port);
    static NetworkEndpoint service(std::string name, std::string type, std::string domain);
    static NetworkEndpoint unixPath(std::string path);

    Kind kind() const { return kind_; }
    // The host of a host-and-port endpoint, the name of a service; nothing
    // for a socket path.
    std::optional<std::string> name() const;
    // The port of a host-and-port endpoint; nothing for every other kind.
    std::optional<std::uint16_t> port() const;

    const std::string& host() const { return host_; }
    const std::string& serviceType() const { return type_; }
    const std::string& serviceDomain() const { return domain_; }
    const std::string& path() const { return path_; }

    // The interface the endpoint was found on or is scoped to, if any.
    const std::optional<std::string>& interfaceName() const { return interfaceName_; }
    NetworkEndpoint onInterface(std::string interfaceName) const;

    // Where a discovered service was resolved to (host and port).
    bool isResolved() const { return kind_ != Kind::service || resolvedPort_ != 0; }
    NetworkEndpoint resolvedTo(std::string host, std::uint16_t port) const;
    // The host and port to connect to: the endpoint itself, or where a
    // resolved service lives.
    std::optional<std::pair<std::string, std::uint16_t>> address() const;

    std::string description() const;
    bool operator==(const NetworkEndpoint&) const = default;

private:
    NetworkEndpoint(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string name_;
    std::string type_;
    std::string domain_;
    std::string path_;
    std::optional<std::string> interfaceName_;
    std::string resolvedHost_;
    std::uint16_t resolvedPort_ = 0;
};

}  // namespace sorven
