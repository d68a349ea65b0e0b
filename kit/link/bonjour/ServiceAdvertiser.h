// Registers one Bonjour service with the Avahi daemon and keeps it
// registered: without a name the host name is used; when another service
// already holds the name, Avahi's alternative name ("Name #2") is taken and
// registered instead. Lives on its session's queue.
#pragma once

#include <avahi-client/publish.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "kit/link/bonjour/AvahiSession.h"

namespace sorven {

class ServiceAdvertiser {
public:
    struct Handlers {
        // The service is registered under `name`.
        std::function<void(const std::string& name)> registered;
        // The registration failed for good.
        std::function<void(std::error_code error)> failed;
    };

    ServiceAdvertiser(AvahiSession& session, std::string type, std::uint16_t port, std::optional<std::string> name,
                      Handlers handlers);
    ~ServiceAdvertiser();
    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    // Fed with every state of the session's client.
    void clientStateChanged(AvahiClientState state);

    const std::optional<std::string>& name() const { return name_; }

private:
    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);
    void registerService();
    void fail(std::error_code error);

    AvahiSession& session_;
    std::string type_;
    std::uint16_t port_;
    std::optional<std::string> name_;
    Handlers handlers_;
    AvahiEntryGroup* group_ = nullptr;
};

}  // namespace sorven
