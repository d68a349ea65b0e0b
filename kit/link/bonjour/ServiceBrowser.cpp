/*
 * Keeps a list of the instances of one service type, each resolved to an address. A running client
 * starts the Avahi browser; browseCallback adds or removes an entry per sighting, each entry owns
 * a resolver, and resolveCallback fills it in. The changed handler gets the whole list of resolved
 * entries whenever that list changes through a callback, while stopping empties it without a
 * report. The callbacks reach the object and its entries through raw pointers, so resolvers and
 * browser are freed before what they point to.
 */
#include "kit/link/bonjour/ServiceBrowser.h"

#include <avahi-common/address.h>

#include "kit/core/Log.h"
#include "kit/link/bonjour/AvahiError.h"

namespace sorven {

ServiceBrowser::ServiceBrowser(AvahiSession& session, std::string type, Handlers handlers)
    : session_(session), type_(std::move(type)), handlers_(std::move(handlers)) {}

// Has to happen before the session's client is freed, since that frees the client's browsers and
// resolvers too and would leave these pointers dangling.
ServiceBrowser::~ServiceBrowser() { stop(); }

void ServiceBrowser::clientStateChanged(AvahiClientState state) {
    if (state == AVAHI_CLIENT_S_RUNNING) {
        start();
    } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
        // Browsers and resolvers die with the daemon connection.
        stop();
    }
}

void ServiceBrowser::start() {
    // A repeated running state keeps the browser already at work, so its entries are not found a
    // second time.
    if (browser_ || !session_.client()) return;
    browser_ = avahi_service_browser_new(session_.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(), nullptr,
                                         AvahiLookupFlags(0), &ServiceBrowser::browseCallback, this);
    if (!browser_ && handlers_.failed) handlers_.failed(avahiError(avahi_client_errno(session_.client())));
}

void ServiceBrowser::stop() {
    // Each resolver holds the address of its entry, so the resolvers go before the list is
    // cleared.
    for (auto& entry : entries_)
        if (entry.resolver) avahi_service_resolver_free(entry.resolver);
    entries_.clear();
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
}

std::vector<ServiceBrowser::Instance> ServiceBrowser::instances() const {
    std::vector<Instance> resolved;
    // Entries still waiting for their first answer are left out, as they have no address yet.
    for (const auto& entry : entries_)
        if (entry.resolved) resolved.push_back(entry.instance);
    return resolved;
}

void ServiceBrowser::report() {
    if (handlers_.changed) handlers_.changed(instances());
}

void ServiceBrowser::browseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                                    AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                                    AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<ServiceBrowser*>(userdata);
    switch (event) {
        case AVAHI_BROWSER_NEW: self->found(interface, protocol, name, type, domain); break;
        case AVAHI_BROWSER_REMOVE: self->removed(interface, protocol, name, type, domain); break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            if (self->handlers_.allForNow) self->handlers_.allForNow();
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
        case AVAHI_BROWSER_FAILURE:
            if (self->handlers_.failed)
                self->handlers_.failed(avahiError(avahi_client_errno(avahi_service_browser_get_client(browser))));
            break;
    }
}

void ServiceBrowser::found(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                           const char* domain) {
    // The entry is put in the list before its resolver is made, because its address there is the
    // resolver's userdata. The container must therefore keep elements in place while others are
    // added or removed.
    Entry& entry = entries_.emplace_back();
    entry.owner = this;
    entry.instance.name = name;
    entry.instance.type = type;
    entry.instance.domain = domain;
    entry.instance.interfaceIndex = interface;
    entry.instance.protocol = protocol;
    // Ask for the address family the instance was seen on, so an IPv4-only
    // network is never asked for IPv6 records.
    entry.resolver = avahi_service_resolver_new(session_.client(), interface, protocol, name, type, domain, protocol,
                                                AvahiLookupFlags(0), &ServiceBrowser::resolveCallback, &entry);
    if (!entry.resolver) {
        Log::debug(std::string("Could not resolve ") + name + ": " +
                   avahiError(avahi_client_errno(session_.client())).message());
        // Without a resolver no callback would ever complete or drop this entry. It was never
        // resolved, so there is nothing to report.
        entries_.pop_back();
    }
}

void ServiceBrowser::removed(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                             const char* domain) {
    bool wasResolved = false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const Instance& i = it->instance;
        // One service has an entry for each interface and address family it is seen on. Seen over
        // IPv4 and IPv6 on interface 2, it has two; losing the IPv6 one leaves the IPv4 entry
        // listed.
        if (i.interfaceIndex == interface && i.protocol == protocol && i.name == name && i.type == type &&
            i.domain == domain) {
            wasResolved = it->resolved;
            if (it->resolver) avahi_service_resolver_free(it->resolver);
            entries_.erase(it);
            break;
        }
    }
    if (wasResolved) report();
}

void ServiceBrowser::resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                     AvahiResolverEvent event, const char* name, const char*, const char*,
                                     const char* hostName, const AvahiAddress* address, std::uint16_t port,
                                     AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto* entry = static_cast<Entry*>(userdata);
    ServiceBrowser* self = entry->owner;
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        // Works on a copy so the new answer can be compared with the old one. The resolver stays
        // alive after an answer and may call again: a changed port is reported, an identical
        // answer is not.
        Instance updated = entry->instance;
        updated.hostName = hostName ? hostName : "";
        updated.address = text;
        updated.port = port;
        if (entry->resolved && updated == entry->instance) return;
        entry->instance = updated;
        entry->resolved = true;
        self->report();
        return;
    }
    // The instance could not be resolved (it vanished or never answered):
    // it is not listed, and its resolver goes.
    Log::debug(std::string("Could not resolve ") + (name ? name : "service") + ": " +
               avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver))).message());
    // Saved now because the entry is destroyed below; only the loss of a listed instance changes
    // what the handler was last given.
    bool wasResolved = entry->resolved;
    avahi_service_resolver_free(resolver);
    // Matches by address, which picks out exactly the entry this resolver belongs to. The entry
    // pointer is invalid afterwards, which is why the owner was read from it at the top.
    self->entries_.remove_if([entry](const Entry& e) { return &e == entry; });
    if (wasResolved) self->report();
}

}  // namespace sorven
