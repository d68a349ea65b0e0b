/*
 * Implements Avahi's watch and timeout functions with Asio waits and delayed posts on one serial
 * queue. Avahi holds raw pointers as handles, while the maps and the pending handlers share
 * ownership of the objects behind them. Freeing an object therefore only marks it and drops its
 * map entry, and a handler that runs later sees the mark and returns. Stale wakeups are told apart
 * by a generation number on watches and by a cancel flag on timeouts.
 */
#include "kit/link/bonjour/AvahiQueuePoll.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "kit/link/transport/QueueExecutor.h"
#include "kit/platform/WorkerPool.h"

// Avahi declares these two as opaque; the poll implementation defines them.
struct AvahiWatch {
    sorven::AvahiQueuePoll* poll = nullptr;
    std::shared_ptr<sorven::DispatchQueue> queue;  // outlives the poll while waits are pending
    // Avahi's own descriptor, used for the readiness check and handed back to the callback.
    int fd = -1;
    AvahiWatchEvent events{};
    AvahiWatchEvent lastEvents{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    // Waits on a duplicate of the descriptor, so closing the wait never
    // closes Avahi's own descriptor.
    std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    std::uint64_t generation = 0;  // bumped whenever pending waits become stale
    bool freed = false;
};

struct AvahiTimeout {
    sorven::AvahiQueuePoll* poll = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    // Belongs to the current schedule; null while the timeout is disarmed or after it has fired.
    std::shared_ptr<sorven::CancelFlag> flag;
    bool freed = false;
};

namespace sorven {

namespace {

// Asks without blocking which events hold right now. The casts work because Avahi's watch events
// have the same values as the poll bits. Errors and hangups can be reported even when they were
// not asked for.
AvahiWatchEvent readiness(int fd, AvahiWatchEvent wanted) {
    pollfd entry{fd, static_cast<short>(wanted), 0};
    if (::poll(&entry, 1, 0) <= 0) return AvahiWatchEvent{};
    return static_cast<AvahiWatchEvent>(entry.revents);
}

void arm(const std::shared_ptr<AvahiWatch>& watch);

void fire(const std::shared_ptr<AvahiWatch>& watch, std::uint64_t generation) {
    // Several wakeups can carry the same generation: the read wait, the write wait and the posted
    // check. If all carry 5, the first to find the descriptor ready raises the number to 6 and the
    // others return here.
    if (watch->freed || watch->generation != generation) return;
    AvahiWatchEvent ready = readiness(watch->fd, watch->events);
    if (ready == AvahiWatchEvent{}) {
        arm(watch);  // woken for nothing: wait again
        return;
    }
    ++watch->generation;
    if (watch->descriptor) watch->descriptor->cancel();
    watch->lastEvents = ready;
    // The callback may free this watch. The caller's shared pointer keeps the object alive, so the
    // freed mark can still be read afterwards.
    watch->callback(watch.get(), watch->fd, ready, watch->userdata);
    if (!watch->freed) arm(watch);
}

// Asio's reactor is edge-triggered and a wait has no speculative check, so a
// descriptor that became ready before the wait was queued would be missed.
// The wait is queued first and readiness checked after: whatever arrives
// later wakes the wait, whatever came before is seen by the check.
void arm(const std::shared_ptr<AvahiWatch>& watch) {
    if (watch->freed || !watch->descriptor) return;
    // Cancelling does not recall a completion that is already queued, so the new number is what
    // makes earlier wakeups stale.
    std::uint64_t generation = ++watch->generation;
    watch->descriptor->cancel();
    // With no events wanted the watch stays idle until watchUpdate arms it again.
    if (watch->events == AvahiWatchEvent{}) return;
    const auto& queue = watch->queue;
    auto wake = [watch, generation](const std::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;
        fire(watch, generation);
    };
    // Hangups and errors have no wait of their own; they wake the read wait.
    if (watch->events & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR))
        watch->descriptor->async_wait(asio::posix::descriptor_base::wait_read,
                                      asio::bind_executor(QueueExecutor(queue), wake));
    if (watch->events & AVAHI_WATCH_OUT)
        watch->descriptor->async_wait(asio::posix::descriptor_base::wait_write,
                                      asio::bind_executor(QueueExecutor(queue), wake));
    // Posted rather than called, so Avahi's callback does not run inside the watchNew or
    // watchUpdate call that armed the watch.
    if (readiness(watch->fd, watch->events) != AvahiWatchEvent{})
        queue->post([watch, generation] { fire(watch, generation); });
}

// The time given is an absolute wall-clock time. Due at 10.5 s with the clock at 10.2 s gives 300
// ms, and a time already past gives zero, so it fires as soon as the queue allows.
Duration delayUntil(const struct timeval* tv) {
    timeval now{};
    gettimeofday(&now, nullptr);
    auto due = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
    auto current = std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec);
    return due > current ? std::chrono::duration_cast<Duration>(due - current) : Duration::zero();
}

void schedule(AvahiQueuePoll& poll, const std::shared_ptr<AvahiTimeout>& timeout, const struct timeval* tv) {
    // Each call replaces the earlier schedule, and a null time only disarms.
    if (timeout->flag) timeout->flag->cancel();
    timeout->flag.reset();
    if (!tv) return;
    auto flag = std::make_shared<CancelFlag>();
    timeout->flag = flag;
    poll.queue().postAfter(
        delayUntil(tv),
        [timeout, flag] {
            // The last test drops a run whose timeout has since been rescheduled under another
            // flag.
            if (timeout->freed || flag->isCancelled() || timeout->flag != flag) return;
            // Cleared before the callback, because the callback may reschedule this timeout and
            // clearing afterwards would lose the new flag.
            timeout->flag.reset();  // one-shot until updated again
            timeout->callback(timeout.get(), timeout->userdata);
        },
        flag);
}

}  // namespace

AvahiQueuePoll::AvahiQueuePoll(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {
    // The static functions that create watches and timeouts get back to this object through this
    // pointer.
    api_.userdata = this;
    api_.watch_new = &watchNew;
    api_.watch_update = &watchUpdate;
    api_.watch_get_events = &watchGetEvents;
    api_.watch_free = &watchFree;
    api_.timeout_new = &timeoutNew;
    api_.timeout_update = &timeoutUpdate;
    api_.timeout_free = &timeoutFree;
}

// Handlers still queued share ownership of their watch or timeout, so marking each one freed is
// what stops them from calling into Avahi objects that are gone.
AvahiQueuePoll::~AvahiQueuePoll() {
    for (auto& [raw, watch] : watches_) {
        watch->freed = true;
        if (watch->descriptor) {
            std::error_code ignored;
            watch->descriptor->close(ignored);
        }
    }
    for (auto& [raw, timeout] : timeouts_) {
        timeout->freed = true;
        if (timeout->flag) timeout->flag->cancel();
    }
}

AvahiWatch* AvahiQueuePoll::watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                                     void* userdata) {
    auto* self = static_cast<AvahiQueuePoll*>(api->userdata);
    int copy = ::dup(fd);
    if (copy < 0) return nullptr;
    auto watch = std::make_shared<AvahiWatch>();
    watch->poll = self;
    watch->queue = self->queue_;
    watch->fd = fd;
    watch->events = event;
    watch->callback = callback;
    watch->userdata = userdata;
    std::error_code ec;
    watch->descriptor = std::make_unique<asio::posix::stream_descriptor>(WorkerPool::shared().context());
    watch->descriptor->assign(copy, ec);
    // The descriptor object did not take the duplicate, so it has to be closed by hand.
    if (ec) {
        ::close(copy);
        return nullptr;
    }
    self->watches_[watch.get()] = watch;
    arm(watch);
    return watch.get();
}

void AvahiQueuePoll::watchUpdate(AvahiWatch* raw, AvahiWatchEvent event) {
    auto it = raw->poll->watches_.find(raw);
    if (it == raw->poll->watches_.end()) return;
    raw->events = event;
    arm(it->second);
}

// Reports the events last delivered to the callback, not the state of the descriptor now.
AvahiWatchEvent AvahiQueuePoll::watchGetEvents(AvahiWatch* watch) { return watch->lastEvents; }

void AvahiQueuePoll::watchFree(AvahiWatch* raw) {
    auto& watches = raw->poll->watches_;
    auto it = watches.find(raw);
    if (it == watches.end()) return;
    // Taken out of the map first, so the object outlives its entry while it is marked and closed.
    auto watch = std::move(it->second);
    watches.erase(it);
    watch->freed = true;
    std::error_code ignored;
    if (watch->descriptor) watch->descriptor->close(ignored);  // closes the duplicate only
}

AvahiTimeout* AvahiQueuePoll::timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                                         void* userdata) {
    auto* self = static_cast<AvahiQueuePoll*>(api->userdata);
    auto timeout = std::make_shared<AvahiTimeout>();
    timeout->poll = self;
    timeout->callback = callback;
    timeout->userdata = userdata;
    self->timeouts_[timeout.get()] = timeout;
    schedule(*self, timeout, tv);
    return timeout.get();
}

void AvahiQueuePoll::timeoutUpdate(AvahiTimeout* raw, const struct timeval* tv) {
    auto it = raw->poll->timeouts_.find(raw);
    if (it == raw->poll->timeouts_.end()) return;
    schedule(*raw->poll, it->second, tv);
}

void AvahiQueuePoll::timeoutFree(AvahiTimeout* raw) {
    auto& timeouts = raw->poll->timeouts_;
    auto it = timeouts.find(raw);
    if (it == timeouts.end()) return;
    auto timeout = std::move(it->second);
    timeouts.erase(it);
    // A timeout can be freed from its own callback; the running handler holds a reference until it
    // returns.
    timeout->freed = true;
    if (timeout->flag) timeout->flag->cancel();
}

}  // namespace sorven
