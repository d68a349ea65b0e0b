#include "app/streamui/model/StreamEndedURL.h"

namespace sorven::streamui {

std::string streamEndedURL(std::string_view url, std::string_view streamKey) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string out;
    std::string_view path = url;
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        const auto authorityStart = scheme + 3;
        const auto authorityEnd = url.find('/', authorityStart);
        std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
        // The last "@" ends the user part, so "u:p@q@host" leaves "host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        out.append(url.substr(0, authorityStart)).append(authority);
        path = authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
    }
    // Segment by segment, so a short key never masks part of a host or word.
    while (!path.empty()) {
        // Searching from 1 skips the segment's own leading slash; from 0 the path would never get
        // shorter and the loop would not end.
        const auto next = path.find('/', 1);
        std::string_view segment = path.substr(0, next);
        const std::string_view name = segment.front() == '/' ? segment.substr(1) : segment;
        if (!streamKey.empty() && name == streamKey)
            out.append(segment.front() == '/' ? "/****" : "****");
        else
            out.append(segment);
        path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
    return out;
}

}  // namespace sorven::streamui
