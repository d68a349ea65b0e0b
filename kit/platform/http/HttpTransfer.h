// One attempt of an HTTP call as a libcurl easy handle: sets the handle up
// from the request, collects the answer (bounded), feeds a download file and
// reports progress. Lives on the HTTP client's transfer thread only; an
// internal part of HttpClient.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/platform/http/HttpClient.h"

namespace sorven {

class HttpTransfer {
public:
    struct Setup {
        const HttpClient::Options* options = nullptr;
        Executor* deliverOn = nullptr;
        // The clock of the options' deadlines.
        const Clock* clock = nullptr;
        HttpClient::Progress uploadProgress;
        HttpClient::Progress downloadProgress;
        // An open, empty file the body of a 2xx answer goes to; -1 for none.
        int downloadFd = -1;
        // The most the download may hold: the call's limit, never more than
        // the options' one.
        std::uintmax_t maxDownloadBytes = 0;
        // When the attempt began on that clock (its redirects count
        // against its deadline).
        Instant started;
    };

    HttpTransfer(HttpRequest request, Setup setup);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Makes the easy handle; an error when the request cannot be expressed.
    std::optional<HttpError> prepare();
    CURL* handle() const { return easy_; }
    const HttpRequest& request() const { return request_; }

    // After curl reported the transfer done with `code`: the answer, or the
    // error that ended it.
    Result<HttpResponse, HttpError> finish(CURLcode code);
    // The target of a redirect answer, as curl resolved it.
    std::optional<std::string> redirectURL() const;

    // Header lines with credentials blanked, for traces.
    static std::string redactedHeaders(std::string_view text);

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static int onTrace(CURL*, curl_infotype type, char* data, size_t size, void* self);
    void report(const HttpClient::Progress& progress, curl_off_t now, curl_off_t total, int& last);
    // The time a body of `bytes` adds to the deadline.
    std::chrono::milliseconds allowanceFor(std::uintmax_t bytes) const;
    std::uintmax_t bytesToSend() const;
    std::optional<HttpError> buildMultipart(const MultipartForm& form);
    long currentStatus() const;

    HttpRequest request_;
    Setup setup_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    curl_mime* mime_ = nullptr;
    HttpResponse response_;
    bool tooLarge_ = false;
    bool downloadFailed_ = false;
    bool pastDeadline_ = false;
    // The attempt's deadline without any download size; a download's
    // headers must arrive by then.
    Instant deadline_;
    // When the headers of a download's final answer arrived: its body's
    // deadline counts from there.
    std::optional<Instant> headersArrived_;
    std::uintmax_t downloaded_ = 0;
    int lastUpload_ = -1;
    int lastDownload_ = -1;
    char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace sorven
