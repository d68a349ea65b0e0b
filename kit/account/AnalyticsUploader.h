// The analytics event client: queues tracked events, screen views and
// identifications and posts them in JSON batches to the analytics endpoint,
// on a worker queue of its own ("co.sorven.Analytics"), so a sender never
// waits on the network.
// A batch goes out once `flushAt` events are queued, every `flushInterval`,
// and on `flush`. The write key travels only as the request's basic
// credential (which the HTTP client redacts from its trace) and is never
// logged. With an empty endpoint or key nothing is queued or sent.
//
// Thread-safe: every method may be called from any thread; the queue, the
// timer and the HTTP completions run on the worker queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kit/account/AnalyticsClient.h"

namespace sorven {

class HttpClient;

class AnalyticsUploader final : public AnalyticsClient {
public:
    struct Configuration {
        std::string writeKey;
        std::string endpoint;
        std::size_t flushAt = 20;
        std::chrono::milliseconds flushInterval{30'000};
        // Oldest events are dropped beyond this, so an unreachable service
        // cannot grow the queue without end.
        std::size_t maxQueuedEvents = 1000;
        std::size_t maxBatchEvents = 100;
        // The HTTP client's own when not given (tests pass theirs).
        HttpClient* client = nullptr;
    };

    explicit AnalyticsUploader(Configuration configuration);
    ~AnalyticsUploader() override;
    AnalyticsUploader(const AnalyticsUploader&) = delete;
    AnalyticsUploader& operator=(const AnalyticsUploader&) = delete;

    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override;
    void identify(const std::string& userID, const AnalyticsProperties& traits) override;
    void screen(const std::string& name, const std::optional<AnalyticsProperties>& properties) override;
    // Starts uploading everything queued now.
    void flush();
    // `flush`, then waits until nothing is queued or in flight, at most
    // `timeout`: for termination, when the process ends right after.
    bool flushAndWait(std::chrono::milliseconds timeout);

    bool isEnabled() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sorven
