// The account-service client: knows the service's base URL (the endpoint
// setting plus the API version), authenticates each request of the service
// with the stored bearer token, renews the tokens once the service answers
// 401 and repeats the request (at most twice), and offers the three generic
// operations of the service: a JSON GET, a multipart upload and a download.
//
// Requests are independent and asynchronous; every completion and progress
// report runs on the main loop. Failures reach the caller as the HTTP
// client's error, unchanged. The bearer token goes only to the endpoint's
// own origin; downloads never carry it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/account/JsonReading.h"
#include "kit/account/NewTokens.h"
#include "kit/platform/Executor.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/http/FormEncoding.h"
#include "kit/platform/http/HttpClient.h"

namespace sorven {

class API {
public:
    using Parameters = FormParameters;
    // Whole percent, 0...100.
    using ProgressHandler = std::function<void(int)>;
    template <class T>
    using Completion = std::function<void(Result<T, HttpError>)>;

    struct Environment {
        // Receives renewed tokens on the main queue; hands them to the
        // sign-in service when not given (which stores both and reloads the
        // profile unless a reload is under way).
        std::function<void(const NewTokens&)> storeNewTokens;
        // The endpoint's base and version; the build constants when not given.
        std::optional<std::string> apiEndpoint;
        std::optional<std::string> apiVersion;
    };

    // Requests go through `client`, which delivers on the main loop, and
    // completions run on `mainQueue` (the main loop, or a test's); both
    // outlive the API. The endpoint is read from the build constants, which
    // must be configured, unless `environment` names one.
    API(HttpClient& client, Executor& mainQueue, Environment environment = {});
    virtual ~API();
    API(const API&) = delete;
    API& operator=(const API&) = delete;

    // The service's base URL: the endpoint setting + "/" + the API version.
    const std::string& endpoint() const;
    // The most times one request is repeated after a token renewal.
    static constexpr int retryCount = 2;

    // GET `path` (below the endpoint; "/" separates segments) with the
    // parameters form-encoded into the query, decoded into `T` (a record or a
    // std::vector of records). A 401 is first offered to the token renewal;
    // any other answer outside 2xx, or a body that does not decode, fails
    // with the answer's status.
    template <class T>
    void request(std::string_view path, std::optional<Parameters> parameters, Completion<T> completion);

    // POST a multipart form to `path`: first the file (named after its last
    // path component, with `mimeType`), then one part per parameter.
    // Progress reports whole percent; the completion is called only while
    // this client exists.
    template <class T>
    void upload(const std::filesystem::path& fileURL, std::string mimeType, std::string_view path,
                std::optional<std::map<std::string, std::string>> parameters, ProgressHandler progress,
                Completion<T> completion);

    // GET an absolute https URL into `destination`, replacing what is there
    // and making missing folders; no token, no repeat. Any other kind of URL
    // is refused before anything is sent. `maxBytes`, when given, is the
    // most the caller takes: a larger file fails (at once when its size is
    // announced), and the transfer's deadline grows with its size only up
    // to that.
    void download(const std::string& url, const std::filesystem::path& destination, ProgressHandler progress,
                  std::function<void(std::optional<HttpError>)> completion,
                  std::optional<std::uintmax_t> maxBytes = std::nullopt);

    // The token renewal the interceptor runs after a 401; answers whether to
    // repeat the request. Called from the hook queue or the main loop. A
    // call while a renewal is under way waits for that one's answer.
    void refreshToken(std::function<void(RetryDecision)> completion);

    // The whole percent of a fraction done, truncated.
    static int reportProgress(double fraction);
    // The file part, then one part per parameter (no file name, no type).
    static void appendMultipartFormData(MultipartForm& form, const std::filesystem::path& fileURL,
                                        const std::string& mimeType,
                                        const std::optional<std::map<std::string, std::string>>& parameters);
    // The endpoint with `path`'s segments appended, each percent-encoded;
    // empty, "." and ".." segments are refused.
    Result<std::string, HttpError> url(std::string_view path) const;

    struct Core;

protected:
    Executor& mainQueue() const;

private:
    void sendRequest(std::string_view path, std::optional<Parameters> parameters, HttpClient::Serializer serializer,
                     std::function<void(Result<HttpResponse, HttpError>)> completion);
    void sendUpload(const std::filesystem::path& fileURL, std::string mimeType, std::string_view path,
                    std::optional<std::map<std::string, std::string>> parameters, ProgressHandler progress,
                    HttpClient::Serializer serializer, std::function<void(Result<HttpResponse, HttpError>)> completion);

    std::shared_ptr<Core> core_;
    ScopedTaskSafety safety_;
};

namespace api_detail {
template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

template <class T>
Result<T, HttpError> decode(std::string_view body) {
    if constexpr (IsVector<T>::value)
        return decodeAnswerArray<typename T::value_type>(body, "answer");
    else
        return decodeAnswer<T>(body, "answer");
}

template <class T>
std::pair<HttpClient::Serializer, std::shared_ptr<std::optional<T>>> serializer() {
    auto slot = std::make_shared<std::optional<T>>();
    HttpClient::Serializer s = [slot](const HttpResponse& response) -> std::optional<HttpError> {
        // A refused credential is never a result, even when the error body
        // happens to fit a model whose keys are all optional.
        if (response.status == 401)
            return HttpError{HttpError::Code::unacceptableStatus, "The account service refused the credentials", 401};
        // An error page may happen to fit the model (every key optional);
        // it is still the service's refusal, not an answer.
        if (response.status < 200 || response.status > 299)
            return HttpError{HttpError::Code::unacceptableStatus,
                             "The account service answered with status " + std::to_string(response.status),
                             response.status};
        auto decoded = decode<T>(response.body);
        if (!decoded.ok()) {
            auto error = decoded.error();
            error.statusCode = response.status;
            return error;
        }
        *slot = std::move(decoded).value();
        return std::nullopt;
    };
    return {std::move(s), slot};
}
}  // namespace api_detail

template <class T>
void API::request(std::string_view path, std::optional<Parameters> parameters, Completion<T> completion) {
    auto [serializer, slot] = api_detail::serializer<T>();
    sendRequest(path, std::move(parameters), std::move(serializer),
                [slot = slot, completion = std::move(completion)](Result<HttpResponse, HttpError> result) {
                    if (!completion) return;
                    if (!result.ok()) return completion(result.error());
                    completion(std::move(**slot));
                });
}

template <class T>
void API::upload(const std::filesystem::path& fileURL, std::string mimeType, std::string_view path,
                 std::optional<std::map<std::string, std::string>> parameters, ProgressHandler progress,
                 Completion<T> completion) {
    auto [serializer, slot] = api_detail::serializer<T>();
    sendUpload(fileURL, std::move(mimeType), path, std::move(parameters), std::move(progress), std::move(serializer),
               safety_.bind([slot = slot, completion = std::move(completion)](Result<HttpResponse, HttpError> result) {
                   if (!completion) return;
                   if (!result.ok()) return completion(result.error());
                   completion(std::move(**slot));
               }));
}

}  // namespace sorven
