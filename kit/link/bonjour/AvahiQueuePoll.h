// Avahi's event-loop interface (AvahiPoll) on the process's Asio pool, with
// every Avahi callback on one serial queue. All calls into Avahi for a client
// made with this poll must happen on that queue too; then nothing about the
// client needs a lock, and Avahi runs on the same engine as every other socket.
#pragma once

#include <avahi-common/watch.h>

#include <map>
#include <memory>

#include "kit/platform/DispatchQueue.h"

namespace sorven {

class AvahiQueuePoll {
public:
    explicit AvahiQueuePoll(std::shared_ptr<DispatchQueue> queue);
    // On the queue, after every Avahi object using it is freed.
    ~AvahiQueuePoll();
    AvahiQueuePoll(const AvahiQueuePoll&) = delete;
    AvahiQueuePoll& operator=(const AvahiQueuePoll&) = delete;

    const AvahiPoll* api() const { return &api_; }
    DispatchQueue& queue() const { return *queue_; }

private:
    static AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                                void* userdata);
    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event);
    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch);
    static void watchFree(AvahiWatch* watch);
    static AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                                    void* userdata);
    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv);
    static void timeoutFree(AvahiTimeout* timeout);

    AvahiPoll api_{};
    std::shared_ptr<DispatchQueue> queue_;
    std::map<AvahiWatch*, std::shared_ptr<AvahiWatch>> watches_;
    std::map<AvahiTimeout*, std::shared_ptr<AvahiTimeout>> timeouts_;
};

}  // namespace sorven
