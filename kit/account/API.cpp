/*
 * Builds and starts the HTTP calls of the account service and renews the bearer token when a call
 * comes back with 401. Service requests and uploads get their address from url() and an
 * Interceptor, which adds the token and passes a 401 on to Core::refreshToken; downloads take the
 * caller's URL and have no interceptor. Core holds what must survive the API object: the endpoint,
 * the client and the requests waiting for a renewal. A renewal stores the new tokens first and
 * then answers the waiting requests, so that they are repeated with the new token.
 */
#include "kit/account/API.h"

#include "kit/account/AuthenticationHelper.h"
#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/http/UrlPolicy.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

namespace {

// Trailing slashes are dropped so that the join has exactly one: a base of "host//" with version
// "v1" gives "host/v1".
std::string joinedEndpoint(std::string base, const std::string& version) {
    // An empty base gives an empty endpoint, which is the switched-off state that url() and
    // refreshToken() test for.
    if (base.empty()) return {};
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + FormEncoding::percentEncodedSegment(version);
}

}  // namespace

// What the interceptor shares with the client; it outlives the client while
// a request of it is still under way.
struct API::Core : std::enable_shared_from_this<API::Core> {
    // The endpoint, the pointers and the token callback are filled in by the API constructor and
    // only read afterwards, so they need no lock. Client and queue are borrowed, not owned.
    std::string endpoint;
    HttpClient* client = nullptr;
    Executor* mainQueue = nullptr;
    std::function<void(const NewTokens&)> storeNewTokens;

    // Requests that failed while a renewal is under way wait for its answer
    // instead of renewing again: one refresh token, one renewal at a time.
    Mutex renewalMutex;
    std::vector<std::function<void(RetryDecision)>> renewalWaiters SORVEN_GUARDED_BY(renewalMutex);

    void refreshToken(std::function<void(RetryDecision)> completion);
    // Ends the renewal under way and hands its decision to the waiting requests.
    void renewed(RetryDecision decision);
};

namespace {

class Interceptor final : public HttpInterceptor {
public:
    explicit Interceptor(std::shared_ptr<API::Core> core) : core_(std::move(core)) {}

    void adapt(HttpRequest& request) override {
        // The bearer token is for the account service alone.
        if (!UrlPolicy::sameOrigin(request.url, core_->endpoint)) return;
        // Read from the settings on each call rather than kept, so a call made after a renewal
        // uses the token stored by then. Without a stored token the request goes out with no
        // bearer header from here.
        if (auto token = PersistentSettings::accessToken().wrappedValue())
            request.headers.set("Authorization", "Bearer " + *token);
    }

    void retry(const HttpFailure& failure, std::function<void(RetryDecision)> decide) override {
        // With a retryCount of 2, repeat counts 0 and 1 may still renew; at 2 the failure stands.
        if (failure.repeatCount >= API::retryCount) return decide(RetryDecision::doNotRetry);
        if (failure.statusCode != 401) return decide(RetryDecision::doNotRetry);
        // Logged before the renewal has answered, so this entry does not prove that the request
        // was sent again.
        Log::warning(failure.requestID + " Retried; retry count: " + std::to_string(failure.repeatCount));
        core_->refreshToken(std::move(decide));
    }

private:
    std::shared_ptr<API::Core> core_;
};

}  // namespace

// The first caller starts the renewal and later ones only join the list. Without a refresh token
// or an endpoint the answer is given at once, inside this call.
void API::Core::refreshToken(std::function<void(RetryDecision)> completion) {
    auto refresh = PersistentSettings::refreshToken().wrappedValue();
    if (!refresh || endpoint.empty()) return completion(RetryDecision::doNotRetry);
    {
        MutexLock lock(renewalMutex);
        // A list that is not empty is itself the mark of a renewal under way. If three requests
        // fail together they see sizes 1, 2 and 3, and only the first goes on. From here each
        // outcome has to end in renewed(), or the waiters and all later callers would wait for
        // good.
        renewalWaiters.push_back(std::move(completion));
        if (renewalWaiters.size() > 1) return;
    }
    // This call gets no interceptor: a 401 to the renewal itself would otherwise join the list and
    // wait for its own answer.
    HttpClient::Call call;
    call.request.method = "POST";
    call.request.url = endpoint + "/token";
    call.request.headers.set("Content-Type", "application/json");
    call.request.body = nlohmann::json{{"refresh_token", *refresh}}.dump();
    // The status of the renewal's answer is not looked at: its body decides.
    call.completion = [self = shared_from_this()](Result<HttpResponse, HttpError> result) {
        if (!result.ok() || result.value().body.empty()) return self->renewed(RetryDecision::doNotRetry);
        auto tokens = decodeAnswer<NewTokens>(result.value().body, "tokens");
        if (!tokens.ok()) return self->renewed(RetryDecision::doNotRetry);
        // Stored before the waiters are answered, because a repeated request reads its token from
        // the settings and could otherwise go out with the old one.
        self->storeNewTokens(tokens.value());
        self->renewed(RetryDecision::retry);
    };
    client->start(std::move(call));
}

// The list is emptied under the lock, so the next failure starts a new renewal. The waiters run
// after the lock is released, since one of them may call refreshToken() again, which takes the
// same mutex.
void API::Core::renewed(RetryDecision decision) {
    std::vector<std::function<void(RetryDecision)>> waiters;
    {
        MutexLock lock(renewalMutex);
        waiters.swap(renewalWaiters);
    }
    for (auto& waiter : waiters) waiter(decision);
}

API::API(HttpClient& client, Executor& mainQueue, Environment environment) : core_(std::make_shared<Core>()) {
    // The build constants are read only for a setting that the environment leaves out.
    const std::string base =
        environment.apiEndpoint ? *environment.apiEndpoint : Constants::conditionalConstants().SorvenApiEndpoint;
    const std::string version =
        environment.apiVersion ? *environment.apiVersion : Constants::conditionalConstants().SorvenApiVersion;
    core_->endpoint = joinedEndpoint(base, version);
    core_->client = &client;
    core_->mainQueue = &mainQueue;
    core_->storeNewTokens =
        environment.storeNewTokens ? std::move(environment.storeNewTokens) : [](const NewTokens& tokens) {
            AuthenticationHelper::shared().storeRenewedTokens(tokens.accessToken, tokens.refreshToken);
        };
}

// An interceptor or a renewal still under way holds its own share of the core, so dropping core_
// here does not pull it away.
API::~API() = default;

const std::string& API::endpoint() const { return core_->endpoint; }

Executor& API::mainQueue() const { return *core_->mainQueue; }

// Truncation means 0.999 reports 99, and 100 appears only once the fraction reaches 1. Nothing is
// clamped, so the range holds only for fractions from 0 to 1.
int API::reportProgress(double fraction) { return static_cast<int>(fraction * 100); }

// Walks the path from slash to slash: "a/b c" appends "/a" and then "/b%20c". An empty path, a
// doubled slash or a slash at either end yields an empty segment and is refused.
Result<std::string, HttpError> API::url(std::string_view path) const {
    if (core_->endpoint.empty())
        return HttpError{HttpError::Code::invalidURL, "The account service is switched off", {}};
    std::string out = core_->endpoint;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // Tested before encoding; a ".." let through could lead out of the endpoint's own path.
        if (segment.empty() || segment == "." || segment == "..")
            return HttpError{HttpError::Code::invalidURL, "The request path is not valid", {}};
        out += "/" + FormEncoding::percentEncodedSegment(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

void API::appendMultipartFormData(MultipartForm& form, const std::filesystem::path& fileURL,
                                  const std::string& mimeType,
                                  const std::optional<std::map<std::string, std::string>>& parameters) {
    MultipartPart file;
    file.name = fileURL.filename().string();
    file.fileName = file.name;
    file.contentType = mimeType;
    // Only the path is kept and the file is not opened here, so it has to stay in place until the
    // client has read it.
    file.file = fileURL;
    form.parts.push_back(std::move(file));
    if (!parameters) return;
    // The map is sorted, so the parts follow in key order. An empty map adds nothing, just like a
    // missing one.
    for (const auto& [key, data] : *parameters) {
        MultipartPart part;
        part.name = key;
        part.data = data;
        form.parts.push_back(std::move(part));
    }
}

void API::sendRequest(std::string_view path, std::optional<Parameters> parameters, HttpClient::Serializer serializer,
                      std::function<void(Result<HttpResponse, HttpError>)> completion) {
    auto target = url(path);
    if (!target.ok()) {
        // Posted instead of called directly, so the caller never gets its answer while still
        // inside its own call.
        mainQueue().post([completion, error = target.error()] { completion(error); });
        return;
    }
    HttpClient::Call call;
    call.request.url = parameters ? FormEncoding::appendingQuery(target.value(), *parameters) : target.value();
    // The interceptor shares the core, so this request can still renew its token after the API
    // object is gone.
    call.interceptor = std::make_shared<Interceptor>(core_);
    call.serializer = std::move(serializer);
    call.completion = std::move(completion);
    core_->client->start(std::move(call));
}

void API::sendUpload(const std::filesystem::path& fileURL, std::string mimeType, std::string_view path,
                     std::optional<std::map<std::string, std::string>> parameters, ProgressHandler progress,
                     HttpClient::Serializer serializer,
                     std::function<void(Result<HttpResponse, HttpError>)> completion) {
    auto target = url(path);
    if (!target.ok()) {
        mainQueue().post([completion, error = target.error()] { completion(error); });
        return;
    }
    HttpClient::Call call;
    call.request.method = "POST";
    call.request.url = target.value();
    // The form is optional in the request and must be created before it is dereferenced on the
    // next line.
    call.request.multipart.emplace();
    appendMultipartFormData(*call.request.multipart, fileURL, mimeType, parameters);
    call.interceptor = std::make_shared<Interceptor>(core_);
    call.serializer = std::move(serializer);
    // Without a handler no hook is installed, since calling an empty std::function would throw.
    if (progress) call.uploadProgress = [progress](double fraction) { progress(reportProgress(fraction)); };
    call.completion = std::move(completion);
    core_->client->start(std::move(call));
}

void API::download(const std::string& url, const std::filesystem::path& destination, ProgressHandler progress,
                   std::function<void(std::optional<HttpError>)> completion, std::optional<std::uintmax_t> maxBytes) {
    // Leaving the interceptor unset is what keeps the bearer token and the 401 renewal out of
    // downloads.
    HttpClient::Call call;
    call.request.url = url;
    call.downloadDestination = destination;
    call.maxDownloadBytes = maxBytes;
    if (progress) call.downloadProgress = [progress](double fraction) { progress(reportProgress(fraction)); };
    call.completion = [completion](Result<HttpResponse, HttpError> result) {
        if (!completion) return;
        if (result.ok()) return completion(std::nullopt);
        completion(result.error());
    };
    core_->client->start(std::move(call));
}

void API::refreshToken(std::function<void(RetryDecision)> completion) { core_->refreshToken(std::move(completion)); }

}  // namespace sorven
