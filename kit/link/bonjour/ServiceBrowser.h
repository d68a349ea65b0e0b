// Browses one Bonjour service type with Avahi and resolves every instance it
// finds (one per interface and IP protocol), keeping the resolvers open so
// address or port changes come through. Reports the resolved instances after
// every change. Lives on its session's queue.
#pragma once

#include <avahi-client/lookup.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <system_error>
#include <vector>

#include "kit/link/bonjour/AvahiSession.h"

namespace sorven {

class ServiceBrowser {
public:
    struct Instance {
        std::string name;
        std::string type;
        std::string domain;
        int interfaceIndex = 0;
        int protocol = 0;
        std::string hostName;
        std::string address;
        std::uint16_t port = 0;
        bool operator==(const Instance&) const = default;
    };
    struct Handlers {
        // The resolved instances, in the order they were first found.
        std::function<void(const std::vector<Instance>& instances)> changed;
        // The daemon has reported everything it knew when browsing began.
        std::function<void()> allForNow;
        std::function<void(std::error_code error)> failed;
    };

    ServiceBrowser(AvahiSession& session, std::string type, Handlers handlers);
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

    // Fed with every state of the session's client; browsing starts once the
    // client runs.
    void clientStateChanged(AvahiClientState state);

    std::vector<Instance> instances() const;

private:
    struct Entry {
        ServiceBrowser* owner = nullptr;
        Instance instance;
        AvahiServiceResolver* resolver = nullptr;
        bool resolved = false;
    };

    static void browseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                               AvahiLookupResultFlags flags, void* userdata);
    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                                AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                                const char* hostName, const AvahiAddress* address, std::uint16_t port,
                                AvahiStringList* txt, AvahiLookupResultFlags flags, void* userdata);
    void start();
    void stop();
    void found(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type, const char* domain);
    void removed(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                 const char* domain);
    void report();

    AvahiSession& session_;
    std::string type_;
    Handlers handlers_;
    AvahiServiceBrowser* browser_ = nullptr;
    std::list<Entry> entries_;  // stable addresses: resolvers point at their entry
};

}  // namespace sorven
