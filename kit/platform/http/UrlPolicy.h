// Which URLs the HTTP client sends to, and how their parts compare. Requests
// go out over https only; plain http is allowed to loopback addresses alone
// (a local service, a test server), never beyond this machine. The same rule
// holds for every redirect target. Thread-safe: plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/http/HttpError.h"

namespace sorven {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 literal without brackets
    int port = 0;        // the scheme's default when the URL names none
    std::string path;
    std::optional<std::string> query;
};

class UrlPolicy {
public:
    // Absolute http and https URLs only.
    static std::optional<UrlParts> parse(std::string_view url);
    // Nothing when the client may send to `url`; otherwise the error that
    // refuses it (`invalidURL` or `insecureURL`).
    static std::optional<HttpError> check(std::string_view url);
    // 127.0.0.0/8 and ::1, as literal addresses.
    static bool isLoopbackHost(std::string_view host);
    // Same scheme, host and port: where a credential for one may go to the other.
    static bool sameOrigin(std::string_view a, std::string_view b);
};

}  // namespace sorven
