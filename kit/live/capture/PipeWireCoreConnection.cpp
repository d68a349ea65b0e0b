/*
 * Keeps a PipeWire core alive on the caller's loop with a single timer. An attempt either adds an
 * error listener and hands the new core to the connected callback, or arms the timer with a
 * growing delay. A broken pipe on the core arms the same timer, whose handler takes the old core
 * down and attempts again. This state has no lock of its own: it relies on the loop's thread or
 * the loop lock.
 */
#include "kit/live/capture/PipeWireCoreConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/core/Log.h"

namespace sorven {

PipeWireCoreConnection::PipeWireCoreConnection(pw_loop* loop, pw_context* context, std::string what,
                                               std::function<void()> lost, std::function<void(pw_core*)> connected)
    : loop_(loop), context_(context), what_(std::move(what)), lost_(std::move(lost)), connected_(std::move(connected)) {
    retryTimer_ = pw_loop_add_timer(loop_, &PipeWireCoreConnection::onRetry, this);
}

PipeWireCoreConnection::~PipeWireCoreConnection() {
    // The timer goes first, so no retry can fire during teardown. The owner is ending this itself,
    // so lost_ is not called.
    if (retryTimer_) pw_loop_destroy_source(loop_, retryTimer_);
    disconnect(false);
}

bool PipeWireCoreConnection::connect() {
    attempt();
    return core_ != nullptr;
}

void PipeWireCoreConnection::attempt() {
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        const int error = errno;
        // Logged once per outage: wasLost_ stays set until an attempt succeeds, which keeps the
        // repeated retries quiet.
        if (!wasLost_) Log::warning("No PipeWire for the " + what_ + ": " + std::strerror(error), true);
        wasLost_ = true;
        scheduleRetry(nextRetry_);
        // With no PipeWire the delays run 100, 200, 400, 800, 1600 and then 2000 ms, because 3200
        // is capped.
        nextRetry_ = std::min(nextRetry_ * 2, longestRetry);
        return;
    }
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        // On the loop's thread, from inside the core's own dispatch: the
        // core is taken down from the timer, not here.
        e.error = [](void* data, std::uint32_t id, int, int result, const char*) {
            auto& self = *static_cast<PipeWireCoreConnection*>(data);
            if (id != PW_ID_CORE || result != -EPIPE) return;
            Log::warning("PipeWire went away from the " + self.what_ + "; connecting again");
            self.wasLost_ = true;
            self.scheduleRetry(std::chrono::milliseconds(0));
        };
        return e;
    }();
    pw_core_add_listener(core_, &coreListener_, &events, this);
    if (wasLost_) Log::warning("PipeWire is back for the " + what_);
    wasLost_ = false;
    nextRetry_ = firstRetry;
    if (connected_) connected_(core_);
}

void PipeWireCoreConnection::scheduleRetry(std::chrono::milliseconds delay) {
    if (!retryTimer_) return;
    // A zero time disarms a timer: the soonest is a nanosecond.
    const auto nanoseconds = std::max<std::int64_t>(std::chrono::nanoseconds(delay).count(), 1);
    timespec value{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    // The time is relative and the null interval makes it fire once; arming again replaces a
    // pending expiry.
    pw_loop_update_timer(loop_, retryTimer_, &value, nullptr, false);
}

void PipeWireCoreConnection::disconnect(bool tellLost) {
    if (!core_) return;
    if (tellLost && lost_) lost_();
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
}

void PipeWireCoreConnection::onRetry(void* data, std::uint64_t) {
    auto& self = *static_cast<PipeWireCoreConnection*>(data);
    // After a failed attempt core_ is null and this does nothing, so lost_ runs once per lost
    // core, not once per retry.
    self.disconnect(true);
    self.attempt();
}

}  // namespace sorven
