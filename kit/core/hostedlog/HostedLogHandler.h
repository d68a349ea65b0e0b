// Sends warning and error records to the hosted log service, one record per
// request. Posting happens on a worker thread from a bounded queue, so a log
// call never waits on the network; when the queue is full the oldest record
// is dropped. The client key travels only in a request header.
#pragma once

#include <memory>
#include <string>

#include "kit/core/Log.h"
#include "kit/core/logging/LogHandler.h"

namespace sorven {

class HostedLogHandler final : public LogHandler {
public:
    struct Options {
        std::string label;
        std::string clientKey;
        std::string hostname;
        std::string region = "eu";
        std::string endpoint;  // empty: the service is off and records are dropped
        std::size_t queueLimit = 256;
    };

    explicit HostedLogHandler(Options options);
    // What the application passes to `Log::setup`: a handler posting to the
    // configured service with the build's version and number as metadata.
    static Log::HandlerMaker maker();
    ~HostedLogHandler() override;

    void setMetadata(LogMetadata metadata);
    void log(const LogRecord& record) override;
    // Waits until every queued record was attempted, at most `timeoutMs`.
    bool flush(int timeoutMs);

    // The JSON body posted for one record.
    static std::string encode(const Options& options, const LogMetadata& handlerMetadata, const LogRecord& record);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

}  // namespace sorven
