/*
 * Turns an HttpError into text: the message, or the code's name when there is none, with the HTTP
 * status added where it tells something new.
 */
#include "kit/platform/http/HttpError.h"

namespace sorven {

const char* HttpError::codeName(Code code) {
    switch (code) {
        case Code::invalidURL: return "invalidURL";
        case Code::insecureURL: return "insecureURL";
        case Code::transport: return "transport";
        case Code::tooManyRedirects: return "tooManyRedirects";
        case Code::responseTooLarge: return "responseTooLarge";
        case Code::unacceptableStatus: return "unacceptableStatus";
        case Code::decoding: return "decoding";
        case Code::multipartEncoding: return "multipartEncoding";
        case Code::fileOperation: return "fileOperation";
        case Code::cancelled: return "cancelled";
    }
    return "transport";
}

std::string HttpError::localizedDescription() const {
    std::string text = message.empty() ? codeName(code) : message;
    // A message "Too many redirects" with status 302 becomes "Too many redirects (HTTP 302)"; for
    // unacceptableStatus the number is left out.
    if (statusCode && code != Code::unacceptableStatus) text += " (HTTP " + std::to_string(*statusCode) + ")";
    return text;
}

}  // namespace sorven
