// A request's interceptor: the two hooks the HTTP client calls for every
// request that carries one. `adapt` runs before each send (the first and
// every repeat) and may change the copy of the request about to go out;
// `retry` is asked after each failed attempt, including an answer the
// caller's serializer rejected, and answers whether to send once more.
// Both run on the client's hook queue, never on the caller's thread and
// never on the main loop; `decide` may be called later from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/platform/http/HttpError.h"
#include "kit/platform/http/HttpRequest.h"

namespace sorven {

enum class RetryDecision { doNotRetry, retry };

struct HttpFailure {
    // The request's identifier (an upper-case UUID), the same for every repeat.
    std::string requestID;
    // How many times the request was repeated before this failure.
    int repeatCount = 0;
    // The status of the answer, when one arrived at all.
    std::optional<int> statusCode;
    HttpError error;
};

class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual void adapt(HttpRequest& request) { (void)request; }
    virtual void retry(const HttpFailure& failure, std::function<void(RetryDecision)> decide) {
        (void)failure;
        decide(RetryDecision::doNotRetry);
    }
};

}  // namespace sorven
