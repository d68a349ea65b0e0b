/*
 * Carries out one HTTP exchange on one curl easy handle. prepare must succeed before the handle
 * joins the multi handle; curl then calls onHeader, onBody, onProgress and onTrace with this
 * object as their context, and finish turns the result code into a response or an error. A
 * callback can only tell curl to abort, so it sets a flag first, from which finish names the
 * cause. Time is bounded twice: curl's own time-out is the outer limit, and onProgress applies a
 * download's tighter one, which depends on its size.
 */
#include "kit/platform/http/HttpTransfer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "kit/platform/MainLoop.h"

namespace sorven {

namespace {

// Bodies of answers that go nowhere (a failed download's error page) are
// kept only this far, for the caller to look at.
constexpr std::size_t kDiscardedBodyLimit = 64 * 1024;

// A line without a colon, such as the status line, has no field name and counts as not secret.
bool isSecretHeader(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    for (std::string_view secret : {"authorization", "proxy-authorization", "cookie", "set-cookie"})
        if (HttpHeaders::namesEqual(name, secret)) return true;
    return false;
}

// Returns a view into the same characters, so the result lives only as long as the text passed in;
// HttpHeaders::add makes the copies.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

HttpTransfer::HttpTransfer(HttpRequest request, Setup setup) : request_(std::move(request)), setup_(std::move(setup)) {}

// The easy handle goes first because it still refers to the form and the header list. By now it
// must have left the multi handle. An early return from prepare needs no cleanup of its own, since
// whatever was made by then is freed here.
HttpTransfer::~HttpTransfer() {
    if (easy_) curl_easy_cleanup(easy_);
    if (mime_) curl_mime_free(mime_);
    if (headerList_) curl_slist_free_all(headerList_);
}

// curl is given pointers to this object, its error buffer and its request, so the object must stay
// at one address until the handle is gone.
std::optional<HttpError> HttpTransfer::prepare() {
    const auto& options = *setup_.options;
    easy_ = curl_easy_init();
    if (!easy_) return HttpError{HttpError::Code::transport, "Could not create a transfer", {}};
    auto set = [this](CURLoption option, auto value) { return curl_easy_setopt(easy_, option, value); };
    set(CURLOPT_PRIVATE, this);
    set(CURLOPT_ERRORBUFFER, errorText_);
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the client itself, after checking each target.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_NOPROXY, "127.0.0.0/8,::1,localhost");
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
    // The low-speed guard alone lets a byte a second hold a call for days.
    const bool download = setup_.downloadFd >= 0;
    // Counted from the attempt's start. By default a request with a body of 6,553,600 bytes gets
    // 120 s plus 100 s for sending at 65,536 bytes a second.
    deadline_ =
        setup_.started + (download ? options.downloadDeadline : options.requestDeadline) + allowanceFor(bytesToSend());
    // A download's body gets the base again from its headers' arrival, and
    // its announced size moves that deadline (checked as progress is
    // reported) up to the download's limit; curl's own limit stops the
    // largest one allowed, answered as late as allowed.
    const auto limit =
        download ? deadline_ + options.downloadDeadline + allowanceFor(setup_.maxDownloadBytes) : deadline_;
    // An answer announcing more than the caller takes ends at its headers,
    // instead of trickling towards a deadline its size would have set.
    if (download) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(setup_.maxDownloadBytes));
    // curl counts its time-out from the start of the transfer, so the time already used is taken
    // off. The result is kept at 1 or more, because curl reads 0 as no time-out at all.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - setup_.clock->now()).count();
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left)));
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    set(CURLOPT_WRITEDATA, this);
    // A download needs the progress callback even when nobody listens, since its deadline is
    // checked there.
    if (setup_.uploadProgress || setup_.downloadProgress || download) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
        set(CURLOPT_XFERINFODATA, this);
    }
    if (options.trace) {
        set(CURLOPT_VERBOSE, 1L);
        set(CURLOPT_DEBUGFUNCTION, &HttpTransfer::onTrace);
        set(CURLOPT_DEBUGDATA, this);
    }

    for (const auto& [name, value] : request_.headers.fields()) {
        // A line break inside a field would start another header line, and a colon in the name
        // would move the border between name and value.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return HttpError{HttpError::Code::invalidURL, "A header field is not valid", {}};
        // curl takes "Name:" with nothing behind it as an order to leave the header out; "Name;"
        // sends it with an empty value. curl_slist_append copies the text, so line may go away.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // Large bodies go out at once instead of waiting for a "100 Continue".
    headerList_ = curl_slist_append(headerList_, "Expect:");
    set(CURLOPT_HTTPHEADER, headerList_);

    // A plain body is not copied by curl: CURLOPT_POSTFIELDS points into request_.body, which must
    // stay unchanged while the transfer runs.
    if (request_.multipart) {
        if (auto error = buildMultipart(*request_.multipart)) return error;
        set(CURLOPT_MIMEPOST, mime_);
    } else if (request_.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (request_.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        set(CURLOPT_POSTFIELDS, request_.body.data());
    }
    // A PUT or PATCH is set up like a POST with its body, and only the method's name is replaced
    // here.
    if (request_.method != "GET" && request_.method != "HEAD" && request_.method != "POST")
        set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    return std::nullopt;
}

std::optional<HttpError> HttpTransfer::buildMultipart(const MultipartForm& form) {
    mime_ = curl_mime_init(easy_);
    for (const auto& part : form.parts) {
        curl_mimepart* p = curl_mime_addpart(mime_);
        curl_mime_name(p, part.name.c_str());
        CURLcode code = CURLE_OK;
        if (part.file)
            code = curl_mime_filedata(p, part.file->c_str());
        else
            code = curl_mime_data(p, part.data.data(), part.data.size());
        // A failure leaves mime_ half built; the destructor frees it.
        if (code != CURLE_OK)
            return HttpError{HttpError::Code::multipartEncoding,
                             std::string("A form part could not be read: ") + curl_easy_strerror(code),
                             {}};
        // curl names a file part after its file; the caller's name (or none) holds.
        curl_mime_filename(p, part.fileName ? part.fileName->c_str() : nullptr);
        if (part.contentType) curl_mime_type(p, part.contentType->c_str());
    }
    return std::nullopt;
}

std::chrono::milliseconds HttpTransfer::allowanceFor(std::uintmax_t bytes) const {
    // A rate of 0 is raised to 1, so the division below cannot fail.
    const std::uint64_t rate = std::max<std::uint64_t>(1, setup_.options->deadlineBytesPerSecond);
    // Whole seconds and the rest are worked out apart, because bytes * 1000 could overflow for a
    // huge count. At 65,536 bytes a second, 100,000 bytes give 1000 ms plus 34,464 * 1000 / 65,536
    // = 525 ms, so 1525 ms, rounded down.
    return std::chrono::milliseconds(static_cast<std::int64_t>(bytes / rate * 1000 + bytes % rate * 1000 / rate));
}

// Counts the content of the parts without the form's boundaries and part headers. A file whose
// size cannot be read adds nothing.
std::uintmax_t HttpTransfer::bytesToSend() const {
    if (!request_.multipart) return request_.body.size();
    std::uintmax_t total = 0;
    for (const auto& part : request_.multipart->parts) {
        std::error_code ec;
        const auto size = part.file ? std::filesystem::file_size(*part.file, ec) : part.data.size();
        if (!ec) total += size;
    }
    return total;
}

// Gives 0 as long as no answer has arrived, so the range checks on 2xx in the callbacks fail until
// then.
long HttpTransfer::currentStatus() const {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// curl calls this once per header line and aborts the transfer unless the full length is returned,
// so lines that are not stored return it too.
size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer begins (after a 1xx, or the first one).
        t->response_.headers.clear();
        return line.size();
    }
    if (line == "\r\n" || line == "\n") {
        // The end of an answer's headers; a 1xx one is followed by another.
        if (t->currentStatus() >= 200) t->headersArrived_ = t->setup_.clock->now();
        return line.size();
    }
    // Past 256 fields further lines are dropped without failing the transfer, which bounds the
    // memory a long header can take.
    if (auto colon = line.find(':'); colon != std::string_view::npos && t->response_.headers.fields().size() < 256)
        t->response_.headers.add(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return line.size();
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const size_t n = size * count;
    const long status = t->currentStatus();
    if (t->setup_.downloadFd >= 0 && status >= 200 && status < 300) {
        // Checked before writing, so the file never grows beyond the limit. Returning 0 makes curl
        // stop with a write error, and tooLarge_ tells finish the real cause.
        if (t->downloaded_ + n > t->setup_.maxDownloadBytes) {
            t->tooLarge_ = true;
            return 0;
        }
        size_t written = 0;
        // write may take only part of the data or be interrupted by a signal; the loop goes on
        // from where it stopped.
        while (written < n) {
            ssize_t w = ::write(t->setup_.downloadFd, data + written, n - written);
            if (w < 0) {
                if (errno == EINTR) continue;
                t->downloadFailed_ = true;
                return 0;
            }
            written += static_cast<size_t>(w);
        }
        t->downloaded_ += n;
        return n;
    }
    if (t->setup_.downloadFd >= 0) {
        // Not the file: keep the start of it for the error, drop the rest.
        const size_t room = kDiscardedBodyLimit - std::min(kDiscardedBodyLimit, t->response_.body.size());
        // With 60,000 bytes kept, room is 5,536; at the limit it is 0 and nothing is added. All of
        // n is still returned, so that curl reads on and the answer ends normally with its status.
        t->response_.body.append(data, std::min(room, n));
        return n;
    }
    if (t->response_.body.size() + n > t->setup_.options->maxBodyBytes) {
        t->tooLarge_ = true;
        return 0;
    }
    t->response_.body.append(data, n);
    return n;
}

void HttpTransfer::report(const HttpClient::Progress& progress, curl_off_t now, curl_off_t total, int& last) {
    // curl gives a total of 0 while the size is unknown, and then there is no fraction to report.
    if (!progress || total <= 0) return;
    const double fraction = std::clamp(static_cast<double>(now) / static_cast<double>(total), 0.0, 1.0);
    // The whole percent only decides whether to report; the listener gets the exact fraction. At
    // 37 of 200 bytes the percent is 18 and 0.185 is sent.
    const int percent = static_cast<int>(std::floor(fraction * 100));
    if (percent == last) return;
    last = percent;
    // The callback is copied into the task, which may run after this transfer is gone.
    setup_.deliverOn->post([progress, fraction] { progress(fraction); });
}

int HttpTransfer::onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<HttpTransfer*>(self);
    t->report(t->setup_.uploadProgress, ulNow, ulTotal, t->lastUpload_);
    // Only the body of a 2xx answer is the file being downloaded.
    const long status = t->currentStatus();
    if (status >= 200 && status < 300) t->report(t->setup_.downloadProgress, dlNow, dlTotal, t->lastDownload_);
    // The larger of the announced and the received size counts, so an answer without a length
    // earns time as it arrives. The call's limit caps it.
    const auto trusted =
        std::min(static_cast<std::uintmax_t>(std::max<curl_off_t>({dlTotal, dlNow, 0})), t->setup_.maxDownloadBytes);
    // Until the headers arrive the base counts from the attempt's start;
    // then from their arrival, with the size they announced.
    const Instant base = t->headersArrived_ ? *t->headersArrived_ + t->setup_.options->downloadDeadline : t->deadline_;
    // By default, headers that arrive 30 s after the start and announce 64 MiB allow 30 + 600 +
    // 1024 = 1654 s from the start. Returning 1 makes curl abort, and pastDeadline_ tells finish
    // why.
    if (t->setup_.downloadFd >= 0 && t->setup_.clock->now() > base + t->allowanceFor(trusted)) {
        t->pastDeadline_ = true;
        return 1;
    }
    return 0;
}

// Works line by line and keeps the name and the line ending of a secret field: "Cookie: a=1\r\n"
// becomes "Cookie: <redacted>\r\n". A last line without a line break is handled as well.
std::string HttpTransfer::redactedHeaders(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        if (isSecretHeader(line)) {
            out.append(line.substr(0, line.find(':')));
            out.append(": <redacted>");
            if (line.back() == '\n') out.append(line.size() >= 2 && line[line.size() - 2] == '\r' ? "\r\n" : "\n");
        } else {
            out.append(line);
        }
    }
    return out;
}

int HttpTransfer::onTrace(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const std::string_view text(data, size);
    switch (type) {
        case CURLINFO_TEXT: t->setup_.options->trace("* " + std::string(text)); break;
        case CURLINFO_HEADER_OUT: t->setup_.options->trace("> " + redactedHeaders(text)); break;
        case CURLINFO_HEADER_IN: t->setup_.options->trace("< " + redactedHeaders(text)); break;
        default: break;  // bodies may hold tokens: never traced
    }
    return 0;
}

// curl has already resolved a relative Location against the request's URL. The text belongs to the
// handle, so it is copied before the transfer is destroyed.
std::optional<std::string> HttpTransfer::redirectURL() const {
    char* target = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return std::nullopt;
    return std::string(target);
}

// Call it once, after the transfer has ended, because success moves response_ out. request_ stays
// whole, so transferDone can still build the next hop from it.
Result<HttpResponse, HttpError> HttpTransfer::finish(CURLcode code) {
    response_.status = static_cast<int>(currentStatus());
    response_.url = request_.url;
    std::optional<int> status;
    // Without any answer curl reports 0, which becomes an empty status in the error.
    if (response_.status > 0) status = response_.status;
    if (code == CURLE_OK) return std::move(response_);
    // The flags come before the general text, because curl's own code would only say that a
    // callback stopped the transfer. CURLE_FILESIZE_EXCEEDED covers an answer refused for its
    // announced size, before onBody saw any of it.
    if (tooLarge_ || code == CURLE_FILESIZE_EXCEEDED)
        return HttpError{HttpError::Code::responseTooLarge, "The answer is larger than allowed", status};
    if (downloadFailed_)
        return HttpError{HttpError::Code::fileOperation, "The download could not be written to disk", status};
    if (pastDeadline_)
        return HttpError{HttpError::Code::transport, "The download took longer than its size allows", status};
    std::string text = curl_easy_strerror(code);
    if (errorText_[0]) text += ": " + std::string(errorText_);
    return HttpError{HttpError::Code::transport, text, status};
}

}  // namespace sorven
