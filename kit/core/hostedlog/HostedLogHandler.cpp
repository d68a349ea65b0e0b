/*
 * Queues log records as ready-made JSON and posts them one at a time from a detached thread. The
 * handler and its thread share one worker object, whose mutex guards the queue, the metadata and
 * the two flags, while the options stay fixed once the thread starts. Logging appends and wakes
 * the thread; the thread takes a record, posts it with the mutex released, then signals whoever is
 * flushing. Without an endpoint or a client key no thread is started and records are dropped on
 * entry.
 */
#include "kit/core/hostedlog/HostedLogHandler.h"

#include "kit/core/BuildInfo.h"
#include "kit/core/Constants.h"
#include "kit/platform/ConditionVariable.h"

#include <curl/curl.h>
#include <pthread.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace sorven {

namespace {
const char* levelName(LogHandlerLevel level) {
    switch (level) {
        case LogHandlerLevel::debug: return "debug";
        case LogHandlerLevel::info: return "info";
        case LogHandlerLevel::warning: return "warning";
        case LogHandlerLevel::error: return "error";
    }
    return "info";
}
// Claims the whole response as consumed: curl treats a smaller count as a write error, and without
// a callback it would print the response to standard output.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }
}  // namespace

struct HostedLogHandler::Worker {
    Options options;
    Mutex mutex;
    ConditionVariable wake;
    ConditionVariable drained;
    std::deque<std::string> bodies SORVEN_GUARDED_BY(mutex);
    LogMetadata metadata SORVEN_GUARDED_BY(mutex);
    bool inFlight SORVEN_GUARDED_BY(mutex) = false;
    bool stopping SORVEN_GUARDED_BY(mutex) = false;

    void run() {
        // Linux limits thread names to 15 characters, and a longer one is refused.
        pthread_setname_np(pthread_self(), "co.sorven.log");
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        headers = curl_slist_append(headers, ("X-Sorven-Log-Key: " + options.clientKey).c_str());
        MutexLock lock(mutex);
        while (true) {
            while (!stopping && bodies.empty()) wake.wait(mutex);
            // Stopping alone does not end the loop; records still queued are attempted first.
            if (bodies.empty() && stopping) break;
            std::string body = std::move(bodies.front());
            bodies.pop_front();
            // Set before the mutex is released, so a flush never sees an empty queue while the
            // last record is still being posted.
            inFlight = true;
            lock.unlock();
            // Without a curl handle the record is dropped, but the bookkeeping below still runs,
            // so a flush can finish.
            if (curl) {
                // Clears the options of the previous request but keeps live connections for reuse.
                curl_easy_reset(curl);
                curl_easy_setopt(curl, CURLOPT_URL, options.endpoint.c_str());
                curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                // curl does not copy this buffer, so the body must outlive the transfer.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
                curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
                // Keeps curl from using signals for timeouts, which is unsuitable in a process
                // with several threads.
                curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
                // Delivery failures are the service's affair: the record is lost.
                curl_easy_perform(curl);
            }
            lock.lock();
            inFlight = false;
            drained.notifyAll();
        }
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

HostedLogHandler::HostedLogHandler(Options options) : worker_(std::make_shared<Worker>()) {
    static std::once_flag curlInit;
    // Global initialisation runs once per process, before any worker can create a handle.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    worker_->options = std::move(options);
    if (worker_->options.endpoint.empty() || worker_->options.clientKey.empty()) return;
    // The thread holds its own reference to the worker, so the state outlives the handler while
    // the queue drains.
    std::thread([w = worker_] { w->run(); }).detach();
}

// Asks the thread to stop but does not wait for it. Records still queued can be lost if the
// process exits soon after, so flush first when they matter.
HostedLogHandler::~HostedLogHandler() {
    MutexLock lock(worker_->mutex);
    worker_->stopping = true;
    worker_->wake.notifyAll();
}

void HostedLogHandler::setMetadata(LogMetadata metadata) {
    MutexLock lock(worker_->mutex);
    worker_->metadata = std::move(metadata);
}

std::string HostedLogHandler::encode(const Options& options, const LogMetadata& handlerMetadata,
                                     const LogRecord& record) {
    nlohmann::json meta = nlohmann::json::object();
    for (const auto& [k, v] : handlerMetadata) meta[k] = v;
    // Written after the handler's entries, so the record's own value wins when both use a key.
    for (const auto& [k, v] : record.metadata) meta[k] = v;
    nlohmann::json j = {
        {"message", record.message},
        {"status", levelName(record.level)},
        {"logger", options.label},
        {"hostname", options.hostname},
        {"source", record.source},
        {"region", options.region},
        {"metadata", std::move(meta)},
        {"origin", {{"file", record.file}, {"function", record.function}, {"line", record.line}}},
    };
    // Invalid UTF-8 in a message is replaced; the default error handling would throw out of the
    // log call.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void HostedLogHandler::log(const LogRecord& record) {
    auto& w = *worker_;
    if (w.options.endpoint.empty() || w.options.clientKey.empty()) return;
    MutexLock lock(w.mutex);
    // The limit counts waiting records only, not the one being posted.
    if (w.bodies.size() >= w.options.queueLimit) w.bodies.pop_front();
    // Encoding under the mutex fixes the metadata as it is now; later changes do not reach queued
    // records.
    w.bodies.push_back(encode(w.options, w.metadata, record));
    w.wake.notifyOne();
}

bool HostedLogHandler::flush(int timeoutMs) {
    auto& w = *worker_;
    MutexLock lock(w.mutex);
    // One deadline covers the whole wait, since the worker signals after each record and the loop
    // may wake many times.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!w.bodies.empty() || w.inFlight)
        if (!w.drained.waitUntil(w.mutex, deadline)) break;
    return w.bodies.empty() && !w.inFlight;
}

Log::HandlerMaker HostedLogHandler::maker() {
    return [](const std::string& label, const std::string& host) -> std::unique_ptr<LogHandler> {
        const auto& constants = Constants::conditionalConstants();
        Options options;
        options.label = label;
        options.clientKey = constants.HostedLogKey;
        options.hostname = host;
        options.region = "eu";
        options.endpoint = constants.HostedLogEndpoint;
        auto handler = std::make_unique<HostedLogHandler>(std::move(options));
        // Set before the handler is handed out, so its first record already carries the build
        // details.
        handler->setMetadata({{"app-version", BuildInfo::version()}, {"app-build", BuildInfo::buildNumber()}});
        return handler;
    };
}

}  // namespace sorven
