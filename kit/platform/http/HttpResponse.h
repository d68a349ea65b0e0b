// An answer as the HTTP client received it: status, header fields and body
// (empty for downloads, whose body went to a file).
#pragma once

#include <string>

#include "kit/platform/http/HttpRequest.h"

namespace sorven {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // Where the answer came from, after any redirects.
    std::string url;
};

}  // namespace sorven
