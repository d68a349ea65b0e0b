/*
 * Splits a URL into comparable parts with curl's own URL parser and decides from them whether a
 * request may go out. Both the send check and the origin comparison start from the same parse, so
 * they see one normalised form: lower-case scheme and host, no IPv6 brackets, default port filled
 * in. A text that does not parse is refused by the check and matches no origin. Nothing is kept
 * between calls.
 */
#include "kit/platform/http/UrlPolicy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace sorven {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    // curl allocates the text it returns, so it is copied out and given back with curl_free.
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Longer texts are not URLs this client has any business sending to.
constexpr std::size_t kMaxURLLength = 8192;

}  // namespace

std::optional<UrlParts> UrlPolicy::parse(std::string_view text) {
    if (text.empty() || text.size() > kMaxURLLength) return std::nullopt;
    // Refuses spaces, control characters, DEL and non-ASCII bytes. This also rules out an embedded
    // NUL, which would cut the text short at c_str() below.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7f; }))
        return std::nullopt;
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return std::nullopt;
    const std::string copy(text);
    // Schemes curl does not speak are parsed too, so they can be named and refused.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    parts.scheme = lowered(*scheme);
    parts.host = lowered(*host);
    // The loopback test needs the bare address: inet_pton accepts "::1" but not "[::1]".
    if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (parts.scheme != "http" && parts.scheme != "https") {
        parts.port = 0;
    } else if (auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
        try {
            parts.port = std::stoi(*port);
        } catch (...) {
            return std::nullopt;
        }
    }
    parts.path = part(url.get(), CURLUPART_PATH).value_or("/");
    parts.query = part(url.get(), CURLUPART_QUERY);
    return parts;
}

bool UrlPolicy::isLoopbackHost(std::string_view host) {
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<HttpError> UrlPolicy::check(std::string_view url) {
    auto parts = parse(url);
    if (!parts) {
        // A URL of another kind (file:, data:, ...) has no host curl accepts;
        // it is refused as insecure rather than as malformed when its scheme
        // is plainly not ours.
        const auto colon = url.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            const std::string scheme = lowered(std::string(url.substr(0, colon)));
            const bool schemeLike = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '+' || c == '-' || c == '.';
            });
            // A broken http or https URL falls through to invalidURL, since its scheme is not what
            // is wrong.
            if (schemeLike && scheme != "http" && scheme != "https")
                return HttpError{HttpError::Code::insecureURL, "Only https URLs are allowed (" + scheme + ")", {}};
        }
        return HttpError{HttpError::Code::invalidURL, "The URL is not valid", {}};
    }
    if (parts->scheme == "https") return std::nullopt;
    if (parts->scheme == "http" && isLoopbackHost(parts->host)) return std::nullopt;
    if (parts->scheme == "http")
        return HttpError{HttpError::Code::insecureURL, "Plain http is allowed to this machine only", {}};
    return HttpError{HttpError::Code::insecureURL, "Only https URLs are allowed (" + parts->scheme + ")", {}};
}

bool UrlPolicy::sameOrigin(std::string_view a, std::string_view b) {
    auto x = parse(a);
    auto y = parse(b);
    // A URL that does not parse matches nothing, not even itself. Path and query play no part.
    return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

}  // namespace sorven
