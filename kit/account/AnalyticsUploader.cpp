/*
 * Collects analytics events in memory and posts them in batches, as JSON, to the configured
 * endpoint. The public calls build a message on the caller's thread and post it to the state's
 * queue, where enqueue() stamps and stores it and upload() sends what is stored. Only one batch is
 * in flight at a time; its completion drops it, puts it back or starts the next one. Nothing is
 * written to disk, so whoever wants the last events sent has to call flushAndWait() before the
 * uploader goes away.
 */
#include "kit/account/AnalyticsUploader.h"

#include <cstdio>
#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>
#include <vector>

#include "kit/core/Log.h"
#include "kit/platform/ConditionVariable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Timer.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/http/HttpClient.h"

namespace sorven {

namespace {

// The visitor assigns the variant's actual type, so numbers and booleans stay such in the JSON.
// The key is captured through an initializer because C++17 lambdas cannot capture a structured
// binding directly.
nlohmann::json analyticsJson(const AnalyticsProperties& properties) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : properties) std::visit([&, &key = key](const auto& v) { object[key] = v; }, value);
    return object;
}

// UTC with three digits of milliseconds: 1500 ms after the epoch gives "1970-01-01T00:00:01.500Z".
std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
    return text;
}

// Three bytes become four characters of six bits each, and a rest of one or two bytes is padded
// with "=". "Ma" is 0x4D6100 after shifting, which splits into 19, 22 and 4 and gives "TWE=".
std::string base64(std::string_view in) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned n = static_cast<unsigned char>(in[i]) << 16;
        out += {table[n >> 18], table[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
    }
    return out;
}

}  // namespace

// Held by shared_ptr so that queued tasks, the timer and completions can refer to it weakly and do
// nothing once it is gone. Members are destroyed in reverse order, so the timer and the own client
// go before the queue they were given.
struct AnalyticsUploader::State : std::enable_shared_from_this<State> {
    Configuration configuration;
    DispatchQueue queue{"co.sorven.Analytics"};
    std::unique_ptr<HttpClient> ownClient;
    // Points to the configured client or to ownClient; stays null while the uploader is disabled.
    HttpClient* client = nullptr;
    // Made anew for each uploader and not stored, so it does not link events across runs.
    const std::string anonymousID = makeUuidString();
    Timer timer;

    // Guarded by `mutex`: touched on the queue, read by `flushAndWait`.
    Mutex mutex;
    // Signalled after each finished batch, not only when nothing is left, so a waiter has to test
    // its condition again.
    ConditionVariable idle;
    std::deque<nlohmann::json> pending SORVEN_GUARDED_BY(mutex);
    bool inFlight SORVEN_GUARDED_BY(mutex) = false;
    // An upload asked for (a full queue, the timer, a flush) while one was
    // in flight, or the rest of a queue longer than a batch: it goes out
    // when the batch in flight is done.
    bool uploadWanted SORVEN_GUARDED_BY(mutex) = false;
    // Only ever grows; flushAndWait() compares two readings to notice a failure during its wait.
    std::uint64_t failedUploads SORVEN_GUARDED_BY(mutex) = 0;
    // Set by identify() and added to the messages queued from then on.
    std::optional<std::string> userID;

    void enqueue(nlohmann::json message) {
        MutexLock lock(mutex);
        // Stamped once, on entry to the queue, so an event put back after a failed upload keeps
        // its id and time.
        message["messageId"] = makeUuidString();
        message["timestamp"] = isoTimestamp(std::chrono::system_clock::now());
        message["anonymousId"] = anonymousID;
        if (userID) message["userId"] = *userID;
        // At the limit the oldest event makes room for the new one.
        if (pending.size() >= configuration.maxQueuedEvents) pending.pop_front();
        pending.push_back(std::move(message));
        const bool full = pending.size() >= configuration.flushAt;
        // upload() takes the same mutex, so it must be free before that call.
        lock.unlock();
        if (full) upload();
    }

    // On the queue.
    void upload() {
        std::vector<nlohmann::json> batch;
        {
            MutexLock lock(mutex);
            // Set before the early return, so a request made while a batch is in flight is
            // remembered for its completion.
            uploadWanted = !pending.empty();
            if (inFlight || pending.empty()) return;
            // With 25 events and a limit of 10, batches of 10, 10 and 5 follow one another as long
            // as none has to be retried.
            const std::size_t n = std::min(pending.size(), configuration.maxBatchEvents);
            batch.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.begin() + n));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            // What did not fit in this batch follows it.
            uploadWanted = !pending.empty();
            inFlight = true;
        }
        // The body gets a copy of the batch; the original moves into the completion, which may
        // have to put it back.
        nlohmann::json body = {{"batch", batch}, {"sentAt", isoTimestamp(std::chrono::system_clock::now())}};
        HttpClient::Call call;
        call.request.method = "POST";
        call.request.url = configuration.endpoint;
        call.request.headers.set("Content-Type", "application/json");
        // HTTP Basic credentials with the write key as user name and an empty password, hence the
        // colon.
        call.request.headers.set("Authorization", "Basic " + base64(configuration.writeKey + ":"));
        // Invalid UTF-8 in an event is replaced; the default handler would throw.
        call.request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        call.completion = [weak = weak_from_this(), batch = std::move(batch)](Result<HttpResponse, HttpError> result) {
            auto self = weak.lock();
            if (!self) return;
            const bool delivered = result.ok() && result.value().status >= 200 && result.value().status < 300;
            // The service refusing a batch (4xx) will refuse it again; a
            // server or network failure may pass, so those events wait for
            // the next upload.
            const bool retry = !delivered && (!result.ok() || result.value().status >= 500);
            if (!delivered)
                Log::warning("Analytics upload failed: " + (result.ok()
                                                                ? "status " + std::to_string(result.value().status)
                                                                : result.error().localizedDescription()));
            // Stays false after a failure worth retrying, so a server that is down is not called
            // again in a tight loop.
            bool next = false;
            {
                MutexLock lock(self->mutex);
                self->inFlight = false;
                if (!delivered) ++self->failedUploads;
                if (retry) {
                    // Going backwards restores the original order at the front. If space runs out
                    // it is the oldest events that are lost: with room for two, a batch a, b, c, d
                    // keeps c and d.
                    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                        if (self->pending.size() < self->configuration.maxQueuedEvents) self->pending.push_front(*it);
                }
                // Events queued meanwhile wait for a full batch, the timer or
                // a flush, as they would have with nothing in flight.
                next = !retry && (self->uploadWanted || self->pending.size() >= self->configuration.flushAt);
                self->idle.notifyAll();
            }
            // Called after the lock is released, since upload() locks again.
            if (next) self->upload();
        };
        client->start(std::move(call));
    }
};

AnalyticsUploader::AnalyticsUploader(Configuration configuration) : state_(std::make_shared<State>()) {
    state_->configuration = std::move(configuration);
    // A disabled uploader gets no client and no timer, which is why the public calls test
    // isEnabled() first.
    if (!isEnabled()) return;
    if (state_->configuration.client) {
        state_->client = state_->configuration.client;
    } else {
        HttpClient::Options options;
        options.requestDeadline = std::chrono::milliseconds(15'000);
        // The own client is given the state's queue, where upload() has to run.
        state_->ownClient = std::make_unique<HttpClient>(state_->queue, state_->queue.clock(), options);
        state_->client = state_->ownClient.get();
    }
    state_->queue.post([weak = std::weak_ptr<State>(state_)] {
        auto self = weak.lock();
        if (!self) return;
        // The timer holds the state weakly; a strong reference from a timer the state owns would
        // keep both alive forever.
        self->timer = Timer::repeating(self->queue, self->configuration.flushInterval, [weak] {
            if (auto s = weak.lock()) s->upload();
        });
    });
}

AnalyticsUploader::~AnalyticsUploader() {
    // The timer is created on the queue, so it is cancelled there too. The sync also waits for the
    // constructor's task, so no timer can be set after the cancel.
    state_->queue.sync([&] { state_->timer.cancel(); });
}

bool AnalyticsUploader::isEnabled() const {
    return !state_->configuration.endpoint.empty() && !state_->configuration.writeKey.empty();
}

void AnalyticsUploader::track(const std::string& event, const std::optional<AnalyticsProperties>& properties) {
    if (!isEnabled()) return;
    nlohmann::json message = {{"type", "track"}, {"event", event}};
    // Without properties the key is left out, while an empty map is sent as {}.
    if (properties) message["properties"] = analyticsJson(*properties);
    state_->queue.post([weak = std::weak_ptr<State>(state_), message = std::move(message)]() mutable {
        if (auto state = weak.lock()) state->enqueue(std::move(message));
    });
}

void AnalyticsUploader::screen(const std::string& name, const std::optional<AnalyticsProperties>& properties) {
    if (!isEnabled()) return;
    nlohmann::json message = {{"type", "screen"}, {"name", name}};
    if (properties) message["properties"] = analyticsJson(*properties);
    state_->queue.post([weak = std::weak_ptr<State>(state_), message = std::move(message)]() mutable {
        if (auto state = weak.lock()) state->enqueue(std::move(message));
    });
}

void AnalyticsUploader::identify(const std::string& userID, const AnalyticsProperties& traits) {
    if (!isEnabled()) return;
    nlohmann::json message = {{"type", "identify"}, {"traits", analyticsJson(traits)}};
    state_->queue.post([weak = std::weak_ptr<State>(state_), userID, message = std::move(message)]() mutable {
        auto state = weak.lock();
        if (!state) return;
        {
            MutexLock lock(state->mutex);
            // Set before enqueue(), so the identify message already carries the new user id.
            state->userID = userID;
        }
        state->enqueue(std::move(message));
    });
}

void AnalyticsUploader::flush() {
    if (!isEnabled()) return;
    state_->queue.post([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->upload();
    });
}

// Returns whether nothing is left queued or in flight. When disabled that holds from the start, as
// no event is ever taken.
bool AnalyticsUploader::flushAndWait(std::chrono::milliseconds timeout) {
    if (!isEnabled()) return true;
    std::uint64_t failedBefore = 0;
    {
        MutexLock lock(state_->mutex);
        // Read before the flush, so that even an upload failing at once is noticed.
        failedBefore = state_->failedUploads;
    }
    flush();
    // Waits behind everything posted before: the flush above runs after
    // every event tracked so far was queued.
    state_->queue.sync([] {});
    MutexLock lock(state_->mutex);
    // A failed upload ends the wait: at termination there is no second try.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is fixed once, so repeated wake-ups do not lengthen the wait. The wait releases
    // the mutex, which the completion needs to record its result.
    while ((!state_->pending.empty() || state_->inFlight) && state_->failedUploads == failedBefore)
        if (!state_->idle.waitUntil(state_->mutex, deadline)) break;
    return state_->pending.empty() && !state_->inFlight;
}

}  // namespace sorven
