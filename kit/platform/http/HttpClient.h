// The process's HTTP client, on libcurl's multi interface: one thread of its
// own drives every transfer ("co.sorven.http"); interceptor hooks, answer
// serializers and finished downloads are handled on a hook queue
// ("co.sorven.http.hooks"); progress and completions are delivered on the
// main loop (or the executor given in the options), in that order.
//
// What it refuses, before anything is sent: URLs that are not https (plain
// http only to loopback addresses), the same for every redirect target;
// a credential header never follows a redirect to another origin. TLS peers
// and host names are always verified. Answers are bounded in size, and every
// attempt of a call in time: a server that trickles cannot hold one open.
//
// Thread-safe: `start` may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Result.h"
#include "kit/platform/http/HttpError.h"
#include "kit/platform/http/HttpInterceptor.h"
#include "kit/platform/http/HttpRequest.h"
#include "kit/platform/http/HttpResponse.h"

namespace sorven {

class HttpClient {
public:
    struct Options {
        std::size_t maxBodyBytes = 32u << 20;
        std::uintmax_t maxDownloadBytes = std::uintmax_t{8} << 30;
        int maxRedirects = 10;
        std::chrono::milliseconds connectTimeout{30'000};
        // A transfer slower than one byte a second for this long is cut off.
        std::chrono::seconds stallTimeout{60};
        // Each attempt of a call, its redirects included, ends within this
        // time however slowly the answer arrives; a body sent adds its size
        // at `deadlineBytesPerSecond`.
        std::chrono::milliseconds requestDeadline{120'000};
        // A download's answer must begin (its headers arrive) within this
        // time of the attempt's start; its body then has this time again
        // from the headers' arrival, plus its announced size (or what
        // arrived, when more), at most its limit, at `deadlineBytesPerSecond`.
        // So the size, which only the headers tell, always counts in full,
        // however long the server took to answer.
        std::chrono::milliseconds downloadDeadline{600'000};
        std::uint64_t deadlineBytesPerSecond = 64 * 1024;
        // Receives curl's connection notes and the header lines sent and
        // received, with credentials and cookies replaced by "<redacted>";
        // bodies are never traced. Called on the transfer thread.
        std::function<void(std::string_view)> trace;
    };

    // Fraction done, 0...1; reported when the whole percent changes.
    using Progress = std::function<void(double)>;
    // Turns a received answer into the caller's value (kept by the caller);
    // an error counts as a failed attempt and is offered to the interceptor.
    // Without one, every answer counts as received, whatever its status.
    using Serializer = std::function<std::optional<HttpError>(const HttpResponse&)>;

    struct Call {
        HttpRequest request;
        std::shared_ptr<HttpInterceptor> interceptor;
        Serializer serializer;
        Progress uploadProgress;
        Progress downloadProgress;
        // Set for a download: the body goes to a temporary file beside this
        // path, which replaces it once a 2xx answer arrived in full; missing
        // folders are made. Any other status fails and leaves it untouched.
        std::optional<std::filesystem::path> downloadDestination;
        // The most a download may hold, as its caller expects it (a scene
        // pack's archive limit); `Options::maxDownloadBytes` when not given
        // or larger. An answer announcing more is refused as soon as its
        // headers arrive, and the deadline never trusts an announced size
        // beyond it.
        std::optional<std::uintmax_t> maxDownloadBytes;
        std::function<void(Result<HttpResponse, HttpError>)> completion;
    };

    // The shared client of the process, made on first use, never destroyed.
    static HttpClient& shared();

    // Progress and completions run on `deliverOn`; the deadlines are kept on
    // `clock`. Both outlive the client.
    HttpClient(Executor& deliverOn, const Clock& clock);
    HttpClient(Executor& deliverOn, const Clock& clock, Options options);
    // Stops the transfer thread; calls not finished by then never complete.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the call and returns its request identifier (an upper-case UUID).
    std::string start(Call call);

    struct Engine;

private:
    std::shared_ptr<Engine> engine_;
};

}  // namespace sorven
