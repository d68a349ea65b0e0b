/*
 * Keeps a table of numbered lookups that share one Avahi session, opened by the first lookup that
 * needs it. A lookup is stored first and started once the client is running, either at once or
 * when the running state arrives. Results, failures and lost connections all end in finish, which
 * removes the lookup and posts its completion. The table, the session and the resolvers are
 * touched only on the queue.
 */
#include "kit/link/bonjour/BonjourServiceResolver.h"

#include <avahi-client/lookup.h>
#include <avahi-common/address.h>

#include <map>

#include "kit/link/bonjour/AvahiError.h"
#include "kit/link/bonjour/AvahiSession.h"
#include "kit/link/transport/NetworkInterface.h"
#include "kit/link/transport/TransportError.h"

namespace sorven {

// Held by shared pointer so that session handlers and cancel closures can keep weak references and
// do nothing once the resolver is gone.
struct BonjourServiceResolver::Core : std::enable_shared_from_this<Core> {
    // Allocated on its own because Avahi keeps its address as user data while the resolver lives.
    struct Lookup {
        Core* core = nullptr;
        std::uint64_t number = 0;
        std::optional<NetworkEndpoint> service;
        Completion completion;
        AvahiServiceResolver* resolver = nullptr;
    };

    explicit Core(std::shared_ptr<DispatchQueue> queue) : queue(std::move(queue)) {}

    std::shared_ptr<DispatchQueue> queue;
    std::unique_ptr<AvahiSession> session;
    std::map<std::uint64_t, std::unique_ptr<Lookup>> lookups;
    std::uint64_t nextNumber = 0;

    // Removing the entry is what limits a lookup to one completion: a number that is no longer in
    // the table was finished or cancelled before. The completion is posted, so it does not run
    // inside an Avahi callback or while resolve is still setting up.
    void finish(std::uint64_t number, std::optional<NetworkEndpoint> resolved, std::error_code error) {
        auto it = lookups.find(number);
        if (it == lookups.end()) return;
        auto lookup = std::move(it->second);
        lookups.erase(it);
        if (lookup->resolver) avahi_service_resolver_free(lookup->resolver);
        queue->post([completion = std::move(lookup->completion), resolved = std::move(resolved), error] {
            completion(resolved, error);
        });
    }

    void clientState(AvahiClientState state, std::error_code error) {
        if (state == AVAHI_CLIENT_S_RUNNING) {
            for (auto& [number, lookup] : lookups) begin(*lookup);
        } else if (state == AVAHI_CLIENT_FAILURE) {
            // Everything in flight fails; the next lookup connects afresh.
            std::vector<std::uint64_t> pending;
            // The numbers are collected first because finish erases from the map being walked
            // here.
            for (auto& [number, lookup] : lookups) {
                lookup->resolver = nullptr;  // died with the client
                pending.push_back(number);
            }
            for (auto number : pending) finish(number, std::nullopt, error);
            queue->post([self = shared_from_this()] { self->session.reset(); });
        }
    }

    void begin(Lookup& lookup) {
        // Does nothing for a lookup already under way or while the client is still connecting;
        // clientState calls again once the daemon is running.
        if (lookup.resolver || !session || avahi_client_get_state(session->client()) != AVAHI_CLIENT_S_RUNNING) return;
        const auto& s = *lookup.service;
        const char* domain = s.serviceDomain().empty() ? nullptr : s.serviceDomain().c_str();
        lookup.resolver = avahi_service_resolver_new(session->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                     s.name()->c_str(), s.serviceType().c_str(), domain,
                                                     AVAHI_PROTO_INET, AvahiLookupFlags(0), &Core::found, &lookup);
        if (!lookup.resolver) finish(lookup.number, std::nullopt, avahiError(avahi_client_errno(session->client())));
    }

    static void found(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                      const char*, const char*, const char*, const char*, const AvahiAddress* address,
                      std::uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
        auto* lookup = static_cast<Lookup*>(userdata);
        Core* core = lookup->core;
        // Copied out because finish destroys the lookup.
        std::uint64_t number = lookup->number;
        if (event != AVAHI_RESOLVER_FOUND || !address) {
            // The client may hold no error, for instance when a found event carries no address;
            // unresolvedService is then reported.
            auto error = avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver)));
            core->finish(number, std::nullopt, error ? error : make_error_code(TransportError::unresolvedService));
            return;
        }
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        auto endpoint = lookup->service->resolvedTo(text, port);
        // If the interface is gone by now, the endpoint is still delivered, just without a scope.
        if (auto i = NetworkInterface::withIndex(static_cast<unsigned>(interface)))
            endpoint = endpoint.onInterface(i->name());
        core->finish(number, endpoint, {});
    }
};

BonjourServiceResolver::BonjourServiceResolver()
    : queue_(std::make_shared<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.NetworkBrowser.resolve"))),
      core_(std::make_shared<Core>(queue_)) {}

// Resolvers are freed before the session because they belong to its client. Completions of lookups
// still open are dropped without being called.
BonjourServiceResolver::~BonjourServiceResolver() {
    queue_->sync([core = core_] {
        for (auto& [number, lookup] : core->lookups)
            if (lookup->resolver) avahi_service_resolver_free(lookup->resolver);
        core->lookups.clear();
        core->session.reset();
    });
}

Cancellable BonjourServiceResolver::resolve(const NetworkEndpoint& service, Completion completion) {
    // Neither case needs Avahi: a resolved service comes back unchanged and any other kind of
    // endpoint fails. The answer is still posted, so callers see the same asynchronous order as
    // for a real lookup.
    if (service.kind() != NetworkEndpoint::Kind::service || service.isResolved()) {
        auto result = service.kind() == NetworkEndpoint::Kind::service ? std::optional(service) : std::nullopt;
        std::error_code error = result ? std::error_code() : make_error_code(TransportError::unresolvedService);
        queue_->post([completion = std::move(completion), result, error] { completion(result, error); });
        return Cancellable();
    }
    // Shared with the cancel closure returned below; the block on the queue fills it in before
    // resolve returns.
    auto number = std::make_shared<std::uint64_t>(0);
    queue_->sync([&] {
        auto& core = *core_;
        *number = ++core.nextNumber;
        auto lookup = std::make_unique<Core::Lookup>();
        lookup->core = &core;
        lookup->number = *number;
        lookup->service = service;
        lookup->completion = std::move(completion);
        Core::Lookup& ref = *lookup;
        // Stored before the session is opened, so that finish can find the lookup if opening
        // fails.
        core.lookups.emplace(*number, std::move(lookup));
        if (!core.session) {
            std::error_code error;
            std::weak_ptr<Core> weak = core_;
            // The first state can arrive inside open, before core.session is assigned, so the
            // handler posts instead of acting directly. It holds the core weakly because the core
            // owns the session, which owns the handler.
            core.session = AvahiSession::open(
                queue_,
                [weak](AvahiClientState state, std::error_code error) {
                    if (auto c = weak.lock())
                        c->queue->post([weak, state, error] {
                            if (auto c = weak.lock()) c->clientState(state, error);
                        });
                },
                error);
            // The session stays null after a failure, so the next resolve tries to connect again.
            if (!core.session) {
                core.finish(*number, std::nullopt, error);
                return;
            }
        }
        // Must come last: when the resolver cannot be made, finish erases the lookup that ref
        // points to.
        core.begin(ref);
    });
    std::weak_ptr<Core> weak = core_;
    // Cancelling frees the resolver and drops the completion uncalled. If finish has already
    // posted the completion, it still runs.
    return Cancellable([weak, number, queue = queue_] {
        queue->post([weak, number] {
            auto core = weak.lock();
            if (!core) return;
            auto it = core->lookups.find(*number);
            if (it == core->lookups.end()) return;
            if (it->second->resolver) avahi_service_resolver_free(it->second->resolver);
            core->lookups.erase(it);
        });
    });
}

}  // namespace sorven
