/*
 * Takes each call through one or more attempts, moving between two threads. start posts to the
 * hook queue, where beginAttempt adapts and checks a copy of the request; send then hands a
 * transfer to the transfer thread, which drives curl and either follows a redirect with a new
 * transfer or posts the outcome back. On the hook queue finish accepts the answer or passes it to
 * fail, which may begin another attempt, and deliver posts the completion to the caller's
 * executor. CallState travels along without a lock, because one side at a time works on it; the
 * mutex guards the command queue and the stop flag.
 */
#include "kit/platform/http/HttpClient.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/http/HttpTransfer.h"
#include "kit/platform/http/UrlPolicy.h"

namespace sorven {

namespace {

namespace fs = std::filesystem;

// Other 3xx codes, such as 300 and 304, go to finish like any plain answer.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reads small forms into memory and checks that every file of a large one
// can be read, so a missing file fails before anything is sent.
std::optional<HttpError> resolveForm(MultipartForm& form) {
    std::uintmax_t total = 0;
    for (const auto& part : form.parts) {
        if (!part.file) {
            total += part.data.size();
            continue;
        }
        std::error_code ec;
        const auto size = fs::file_size(*part.file, ec);
        if (ec || !fs::is_regular_file(*part.file, ec))
            return HttpError{HttpError::Code::multipartEncoding, "The file to upload cannot be read", {}};
        total += size;
    }
    // Bytes already in memory count too, and reaching the threshold means streaming. With the
    // default of 10,000,000, a file of 4,000,000 bytes and data of 6,000,000 add up to exactly the
    // threshold, so the file stays on disk; one byte less and it is loaded.
    const bool inMemory = total < form.memoryThreshold;
    for (auto& part : form.parts) {
        if (!part.file) continue;
        // Opened for a large form as well, since the size of a file can be known although this
        // process may not read it.
        std::ifstream in(*part.file, std::ios::binary);
        if (!in) return HttpError{HttpError::Code::multipartEncoding, "The file to upload cannot be read", {}};
        if (!inMemory) continue;
        part.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return HttpError{HttpError::Code::multipartEncoding, "The file to upload cannot be read", {}};
        // With the path gone, HttpTransfer::buildMultipart takes the part from its data. The form
        // belongs to the attempt's copy of the request, so a repeat starts from the paths again.
        part.file.reset();
    }
    return std::nullopt;
}

}  // namespace

// One call through all its attempts and redirects. Touched on the hook queue,
// and by the transfer thread only while one of its transfers runs.
struct CallState {
    HttpClient::Call call;
    std::string id = makeUuidString();
    // Raised by fail before each repeat and shown to the interceptor; 0 during the first attempt.
    int repeatCount = 0;
    // Counts within one attempt: fail sets it back to 0 before a repeat.
    int redirects = 0;
    // The current attempt's start: its redirects share its deadline.
    Instant attemptStarted;
    // The download's temporary file of the current attempt.
    fs::path temporaryPath;
    // -1 while no file is open. HttpTransfer takes a value of 0 or more as the sign that it is a
    // download.
    int temporaryFd = -1;

    // Resets both fields as it goes, so calling it twice does no harm; openTemporary, fail and the
    // destructor rely on that. After a successful placeDownload both are already empty and the
    // finished file is left alone.
    void dropTemporary() {
        if (temporaryFd >= 0) ::close(temporaryFd);
        temporaryFd = -1;
        if (!temporaryPath.empty()) {
            std::error_code ec;
            fs::remove(temporaryPath, ec);
            temporaryPath.clear();
        }
    }
    ~CallState() { dropTemporary(); }
};

// Queued tasks hold shared pointers to the engine, so hook work still pending when the HttpClient
// goes away finds a live object.
struct HttpClient::Engine : std::enable_shared_from_this<HttpClient::Engine> {
    Engine(Executor& deliverOn, const Clock& clock, Options o)
        : deliverOn(deliverOn), clock(clock), options(std::move(o)) {
        // curl's global setup has to happen before its other calls and once per process, however
        // many clients are made.
        static std::once_flag curlInit;
        std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
    }
    ~Engine() {
        if (multi) curl_multi_cleanup(multi);
    }

    // Kept out of the constructor because the thread uses shared_from_this, which works only once
    // a shared_ptr owns the engine.
    void startThread() {
        thread = std::thread([this] { run(); });
    }

    // The flag is set before the wakeup, so the thread sees it as soon as its poll returns. The
    // join is needed because run works on a plain this pointer; after it, no transfer is running
    // and deliver drops whatever result still arrives.
    void stop() {
        {
            MutexLock lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
    }

    // Runs `command` on the transfer thread; dropped once stopping.
    bool onTransferThread(std::function<void()> command) {
        {
            MutexLock lock(mutex);
            if (stopping) return false;
            commands.push_back(std::move(command));
        }
        curl_multi_wakeup(multi);
        return true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "sorven.http");
        while (true) {
            std::deque<std::function<void()>> pending;
            {
                MutexLock lock(mutex);
                if (stopping) break;
                // Swapped out so that the commands run without the lock and other threads can go
                // on queueing.
                pending.swap(commands);
            }
            for (auto& command : pending) command();
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                // Read before the handle is removed, because the removal makes the message
                // invalid. The handle in turn must leave the multi handle before the HttpTransfer
                // that owns it is destroyed.
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(multi, easy);
                auto it = transfers.find(easy);
                if (it == transfers.end()) continue;
                // Ownership leaves the map here, so the transfer ends with transferDone. A
                // redirect comes back as a new transfer with its own handle and entry.
                auto entry = std::move(it->second);
                transfers.erase(it);
                transferDone(std::move(entry.first), std::move(entry.second), code);
            }
            // Waits for network activity, a second at most. A wakeup sent just before the poll
            // begins still ends it at once, so a command queued in the meantime is not held up.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Every handle is detached before clear destroys the transfers and, with them, the
        // handles.
        for (auto& [easy, entry] : transfers) curl_multi_remove_handle(multi, easy);
        transfers.clear();
    }

    // Hook queue: adapt, check and hand the attempt to the transfer thread.
    void beginAttempt(std::shared_ptr<CallState> state) {
        // Taken before adapt, so the time an interceptor spends there counts against the attempt's
        // deadline.
        state->attemptStarted = clock.now();
        // A fresh copy for every attempt, so nothing that adapt or a redirect changed earlier
        // carries over. The URL is checked after adapt, because adapt may have replaced it.
        HttpRequest request = state->call.request;
        if (state->call.interceptor) state->call.interceptor->adapt(request);
        if (auto refused = UrlPolicy::check(request.url)) return fail(std::move(state), std::nullopt, *refused);
        if (request.multipart)
            if (auto error = resolveForm(*request.multipart)) return fail(std::move(state), std::nullopt, *error);
        if (state->call.downloadDestination) {
            if (auto error = openTemporary(*state)) return fail(std::move(state), std::nullopt, *error);
        }
        send(std::move(state), std::move(request));
    }

    std::optional<HttpError> openTemporary(CallState& state) {
        state.dropTemporary();
        const fs::path destination = *state.call.downloadDestination;
        std::error_code ec;
        // The temporary file sits in the destination's own folder so that the later rename stays
        // on one file system. A bare name such as "pack.zip" has no parent and uses the current
        // folder.
        const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
        // The error is not looked at here: without the folder mkostemp fails as well, and that
        // failure is reported.
        fs::create_directories(folder, ec);
        // mkostemp overwrites the six X characters in place, so afterwards pattern is the real
        // path: "packs/a.zip" may give "packs/.a.zip.k3Tq9z".
        std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return HttpError{HttpError::Code::fileOperation, "The download folder cannot be written", {}};
        state.temporaryFd = fd;
        state.temporaryPath = pattern;
        return std::nullopt;
    }

    // Any thread: queue a transfer of `request` for the call.
    void send(std::shared_ptr<CallState> state, HttpRequest request) {
        HttpTransfer::Setup setup;
        setup.options = &options;
        setup.deliverOn = &deliverOn;
        setup.clock = &clock;
        setup.uploadProgress = state->call.uploadProgress;
        setup.downloadProgress = state->call.downloadProgress;
        setup.downloadFd = state->temporaryFd;
        // The smaller limit wins, so a call can lower the client's limit but not raise it.
        setup.maxDownloadBytes =
            std::min(options.maxDownloadBytes, state->call.maxDownloadBytes.value_or(options.maxDownloadBytes));
        // The start of the attempt and not the present moment, so a transfer after a redirect has
        // only the time that the earlier ones left.
        setup.started = state->attemptStarted;
        auto transfer = std::make_unique<HttpTransfer>(std::move(request), std::move(setup));
        auto self = shared_from_this();
        // std::function needs a copyable callable and a unique_ptr cannot be copied; the
        // shared_ptr around it makes the lambda copyable.
        auto shared = std::make_shared<std::unique_ptr<HttpTransfer>>(std::move(transfer));
        onTransferThread([self, state, shared]() mutable {
            auto& t = *shared;
            // Failures on this thread are posted and not handled on the spot, because fail and the
            // interceptor's hooks belong on the hook queue.
            if (auto error = t->prepare()) {
                self->hooks.post(
                    [self, state, e = *error]() mutable { self->fail(std::move(state), std::nullopt, e); });
                return;
            }
            CURL* easy = t->handle();
            if (curl_multi_add_handle(self->multi, easy) != CURLM_OK) {
                self->hooks.post([self, state]() mutable {
                    self->fail(std::move(state), std::nullopt,
                               HttpError{HttpError::Code::transport, "The transfer could not be started", {}});
                });
                return;
            }
            // Both pointers are moved into the map, which keeps the transfer and the call alive
            // while curl works on the handle.
            self->transfers.emplace(easy, std::make_pair(std::move(t), std::move(state)));
        });
    }

    // Transfer thread: a transfer ended; follow a redirect or report.
    void transferDone(std::unique_ptr<HttpTransfer> transfer, std::shared_ptr<CallState> state, CURLcode code) {
        auto result = transfer->finish(code);
        auto self = shared_from_this();
        if (result.ok() && isRedirect(result.value().status)) {
            // A redirect status without a target falls through and is reported as an ordinary
            // answer.
            if (auto target = transfer->redirectURL()) {
                // Copied from the request just sent, so it keeps the headers that adapt gave it;
                // adapt is not run again for a redirect.
                HttpRequest next = transfer->request();
                if (auto error = redirected(*state, next, *target, result.value().status)) {
                    hooks.post([self, state, e = *error, s = result.value().status]() mutable {
                        self->fail(std::move(state), s, e);
                    });
                    return;
                }
                send(std::move(state), std::move(next));
                return;
            }
        }
        hooks.post([self, state, r = std::move(result)]() mutable { self->finish(std::move(state), std::move(r)); });
    }

    // The request to send to `target` after a redirect answer with `status`.
    std::optional<HttpError> redirected(CallState& state, HttpRequest& request, const std::string& target, int status) {
        // With the default of 10, the tenth redirect is still followed; the eleventh raises the
        // count to 11 and fails.
        if (++state.redirects > options.maxRedirects)
            return HttpError{HttpError::Code::tooManyRedirects, "Too many redirects", status};
        if (auto refused = UrlPolicy::check(target)) return refused;
        // request.url still holds the address that redirected, so each hop is compared with the
        // one before it; the new URL must not be stored earlier. Headers removed here stay off for
        // the later hops of this attempt, even for one that leads back to the first origin.
        if (!UrlPolicy::sameOrigin(request.url, target)) {
            // A credential belongs to the origin it was made for.
            request.headers.remove("Authorization");
            request.headers.remove("Proxy-Authorization");
            request.headers.remove("Cookie");
        }
        // A POST answered with 302 goes on as a GET, while 307 and 308 keep the method and the
        // body. A PUT turns into a GET only on 303, and a HEAD stays a HEAD throughout.
        const bool becomesGet = (status == 303 && request.method != "HEAD") ||
                                ((status == 301 || status == 302) && request.method == "POST");
        if (becomesGet) {
            request.method = "GET";
            request.body.clear();
            request.multipart.reset();
            request.headers.remove("Content-Type");
        }
        request.url = target;
        if (state.temporaryFd >= 0) {
            // Nothing was written for the redirect answer, but start clean.
            if (::ftruncate(state.temporaryFd, 0) != 0 || ::lseek(state.temporaryFd, 0, SEEK_SET) != 0)
                return HttpError{HttpError::Code::fileOperation, "The download file cannot be reset", {}};
        }
        return std::nullopt;
    }

    // Hook queue: the attempt ended with an answer or a transport error.
    void finish(std::shared_ptr<CallState> state, Result<HttpResponse, HttpError> result) {
        if (!result.ok()) return fail(std::move(state), result.error().statusCode, result.error());
        HttpResponse& response = result.value();
        if (state->call.downloadDestination) {
            if (response.status < 200 || response.status >= 300) {
                state->dropTemporary();
                return fail(std::move(state), response.status,
                            HttpError{HttpError::Code::unacceptableStatus,
                                      "The download was answered with HTTP " + std::to_string(response.status),
                                      response.status});
            }
            if (auto error = placeDownload(*state)) return fail(std::move(state), response.status, *error);
        }
        // For a download this runs when the file is already at its destination, so the serializer
        // can open it there.
        if (state->call.serializer) {
            if (auto error = state->call.serializer(response)) return fail(std::move(state), response.status, *error);
        }
        deliver(std::move(state), std::move(result));
    }

    std::optional<HttpError> placeDownload(CallState& state) {
        // The data is forced to disk before the rename, so that after a crash the final name does
        // not stand for a half-written file.
        const bool synced = ::fsync(state.temporaryFd) == 0;
        ::close(state.temporaryFd);
        // Forgotten at once, so that dropTemporary cannot close the same number again when it may
        // already belong to another file.
        state.temporaryFd = -1;
        std::error_code ec;
        if (synced) fs::rename(state.temporaryPath, *state.call.downloadDestination, ec);
        if (!synced || ec) {
            state.dropTemporary();
            return HttpError{HttpError::Code::fileOperation, "The download could not be moved into place", {}};
        }
        state.temporaryPath.clear();
        return std::nullopt;
    }

    // Hook queue: offer a failed attempt to the interceptor, or report it.
    void fail(std::shared_ptr<CallState> state, std::optional<int> status, HttpError error) {
        // The partial file goes first, so it does not stay on disk while the interceptor takes its
        // time to decide.
        state->dropTemporary();
        auto interceptor = state->call.interceptor;
        if (!interceptor) return deliver(std::move(state), std::move(error));
        HttpFailure failure{state->id, state->repeatCount, status, error};
        auto self = shared_from_this();
        interceptor->retry(failure, [self, state, error](RetryDecision decision) mutable {
            // The decision may come on another thread, so it is posted to the hook queue before
            // the state is touched again.
            self->hooks.post([self, state, error, decision]() mutable {
                if (decision == RetryDecision::retry) {
                    ++state->repeatCount;
                    state->redirects = 0;
                    self->beginAttempt(std::move(state));
                } else {
                    self->deliver(std::move(state), std::move(error));
                }
            });
        });
    }

    void deliver(std::shared_ptr<CallState> state, Result<HttpResponse, HttpError> result) {
        {
            MutexLock lock(mutex);
            if (stopping) return;
        }
        auto completion = std::move(state->call.completion);
        state.reset();
        if (!completion) return;
        deliverOn.post(
            [completion = std::move(completion), r = std::move(result)]() mutable { completion(std::move(r)); });
    }

    Executor& deliverOn;
    const Clock& clock;
    Options options;
    CURLM* multi = nullptr;
    std::thread thread;
    Mutex mutex;
    std::deque<std::function<void()>> commands SORVEN_GUARDED_BY(mutex);
    bool stopping SORVEN_GUARDED_BY(mutex) = false;
    DispatchQueue hooks{"co.sorven.http.hooks"};
    // Transfer thread only.
    std::map<CURL*, std::pair<std::unique_ptr<HttpTransfer>, std::shared_ptr<CallState>>> transfers;
};

HttpClient& HttpClient::shared() {
    // The pointer is never deleted, so no destructor at process exit stops the engine while other
    // code may still use it.
    static auto* client = new HttpClient(MainLoop::shared(), HostClock::shared());
    return *client;
}

HttpClient::HttpClient(Executor& deliverOn, const Clock& clock) : HttpClient(deliverOn, clock, Options()) {}

HttpClient::HttpClient(Executor& deliverOn, const Clock& clock, Options options)
    : engine_(std::make_shared<Engine>(deliverOn, clock, std::move(options))) {
    engine_->startThread();
}

HttpClient::~HttpClient() { engine_->stop(); }

std::string HttpClient::start(Call call) {
    auto state = std::make_shared<CallState>();
    state->call = std::move(call);
    // Copied first, because the state is moved into the queued task and belongs to the hook queue
    // from then on.
    std::string id = state->id;
    auto engine = engine_;
    engine->hooks.post([engine, state]() mutable { engine->beginAttempt(std::move(state)); });
    return id;
}

}  // namespace sorven
