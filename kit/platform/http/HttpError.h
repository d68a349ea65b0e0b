// The one error type of the HTTP client: transport failures, refused URLs,
// answers a caller could not use. Its text names what went wrong and never
// holds a header, a body or a credential.
#pragma once

#include <optional>
#include <string>

namespace sorven {

struct HttpError {
    enum class Code {
        invalidURL,   // the text is not a URL the client can send to
        insecureURL,  // refused before any transfer: not https (nor http to loopback)
        transport,    // no usable answer: connection, TLS, time-out, cut off
        tooManyRedirects,
        responseTooLarge,
        unacceptableStatus,  // a status the caller cannot use (a download outside 200...299)
        decoding,            // the body is not what the caller expected
        multipartEncoding,   // a part's file could not be read
        fileOperation,       // a downloaded file could not be put in place
        cancelled,           // the client went away first
    };

    Code code = Code::transport;
    std::string message;
    // The HTTP status of the answer, when one arrived.
    std::optional<int> statusCode;

    // The text a user or a log may see.
    std::string localizedDescription() const;
    static const char* codeName(Code code);
};

}  // namespace sorven
