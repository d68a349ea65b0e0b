// One client connection to the Avahi daemon, driven on a queue through
// AvahiQueuePoll. When the daemon is not running yet the client waits for it
// rather than failing. Create, use and destroy it on its queue only.
#pragma once

#include <avahi-client/client.h>

#include <functional>
#include <memory>
#include <system_error>

#include "kit/link/bonjour/AvahiQueuePoll.h"

namespace sorven {

class AvahiSession {
public:
    // Every state change of the client; `error` is set for AVAHI_CLIENT_FAILURE.
    using StateHandler = std::function<void(AvahiClientState state, std::error_code error)>;

    // Connects; on failure returns nothing and sets `error`. The handler may
    // run before this returns (for the first state).
    static std::unique_ptr<AvahiSession> open(std::shared_ptr<DispatchQueue> queue, StateHandler handler,
                                              std::error_code& error);
    ~AvahiSession();
    AvahiSession(const AvahiSession&) = delete;
    AvahiSession& operator=(const AvahiSession&) = delete;

    AvahiClient* client() const { return client_; }
    DispatchQueue& queue() const { return poll_.queue(); }

private:
    AvahiSession(std::shared_ptr<DispatchQueue> queue, StateHandler handler);
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);

    AvahiQueuePoll poll_;
    StateHandler handler_;
    AvahiClient* client_ = nullptr;
};

}  // namespace sorven
