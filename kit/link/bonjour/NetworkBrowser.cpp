/*
 * Runs one browse at a time for the configured service type and publishes the services found on
 * acceptable interfaces. Each start makes a Browse with its own Avahi session and service browser,
 * and their events come back through later, which posts them to the queue and drops those of a
 * cancelled browse. A failure leads to an immediate restart, a timed retry or a stop, depending on
 * the error. The core can outlive the NetworkBrowser in queued work, so its owner pointer is
 * cleared and checked on the queue.
 */
#include "kit/link/bonjour/NetworkBrowser.h"

#include <map>
#include <tuple>

#include "kit/core/Atomic.h"
#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/link/bonjour/AvahiError.h"
#include "kit/link/bonjour/AvahiSession.h"
#include "kit/link/bonjour/ServiceBrowser.h"
#include "kit/link/transport/TransportError.h"

namespace sorven {

// A service seen on eth0 and wlan0 ends in "on [eth0, wlan0]".
std::string NetworkBrowser::Result::description() const {
    std::string text = endpoint.description() + " on [";
    for (std::size_t i = 0; i < interfaces.size(); ++i) text += (i ? ", " : "") + interfaces[i].name();
    return text + "]";
}

namespace {

std::string describe(const std::vector<NetworkBrowser::Result>& results) {
    std::string text = "[";
    for (std::size_t i = 0; i < results.size(); ++i) text += (i ? ", " : "") + results[i].description();
    return text + "]";
}

}  // namespace

struct NetworkBrowser::Core : std::enable_shared_from_this<Core> {
    // One attempt at browsing. A restart makes a new one rather than reusing it, so late events
    // can be matched to the attempt they came from.
    struct Browse {
        std::unique_ptr<AvahiSession> session;
        std::unique_ptr<ServiceBrowser> browser;
        bool cancelled = false;
    };

    Core(std::shared_ptr<DispatchQueue> queue, NetworkBrowser& owner, InterfaceCheck check)
        : queue(std::move(queue)), owner(&owner), isAcceptable(std::move(check)) {}

    std::shared_ptr<DispatchQueue> queue;
    NetworkBrowser* owner;  // cleared on the queue before the owner goes
    InterfaceCheck isAcceptable;
    std::shared_ptr<Browse> current;
    // Atomic because browseCount reads it without going through the queue.
    Atomic<std::size_t> browses{0};

    // Deferred onto the queue: Avahi objects must not be torn down inside
    // their own callbacks.
    template <class F>
    auto later(const std::shared_ptr<Browse>& browse, F f) {
        // Arguments are taken and captured by value, since what the callback was given may be gone
        // when the posted work runs. The references are weak because the core owns the browse,
        // which owns these handlers.
        return [weak = weak_from_this(), weakBrowse = std::weak_ptr<Browse>(browse), f](auto... args) {
            auto core = weak.lock();
            if (!core) return;
            core->queue->post([weak, weakBrowse, f, args...] {
                auto core = weak.lock();
                auto browse = weakBrowse.lock();
                // Tested when the work runs, not when it is posted, so events queued before a
                // cancel are dropped too.
                if (core && browse && !browse->cancelled && core->owner) f(*core, browse, args...);
            });
        };
    }

    // The browser is destroyed before the session because it was built on that session. Null is
    // accepted, which covers the first start.
    void cancel(const std::shared_ptr<Browse>& browse) {
        if (!browse) return;
        browse->cancelled = true;
        browse->browser.reset();
        browse->session.reset();
    }

    void startBrowsing() {
        if (!owner) return;
        cancel(current);
        current.reset();
        auto browse = std::make_shared<Browse>();
        // Counts every attempt, including automatic restarts and those that fail to connect.
        browses += 1;
        // Current from the start: a refusal right at the connection is
        // tried again only while this browse is the one wanted.
        current = browse;
        std::error_code error;
        // States reported during open are only queued, so they are handled after this function has
        // returned and the browser exists.
        browse->session = AvahiSession::open(
            queue,
            later(browse,
                  [](Core& core, const std::shared_ptr<Browse>& b, AvahiClientState state, std::error_code error) {
                      if (state == AVAHI_CLIENT_FAILURE) {
                          core.failed(b, error);
                          return;
                      }
                      if (b->browser) b->browser->clientStateChanged(state);
                  }),
            error);
        if (!browse->session) {
            failed(browse, error);
            return;
        }
        const std::string& type = Constants::conditionalConstants().BonjourTCPServiceType;
        browse->browser = std::make_unique<ServiceBrowser>(
            *browse->session, type,
            ServiceBrowser::Handlers{
                later(browse, [](Core& core, const std::shared_ptr<Browse>&,
                                 const std::vector<ServiceBrowser::Instance>& found) { core.resultsChanged(found); }),
                later(browse,
                      [](Core& core, const std::shared_ptr<Browse>& b) {
                          if (b->browser) core.publish(core.results(b->browser->instances()));
                      }),
                later(browse, [](Core& core, const std::shared_ptr<Browse>& b, std::error_code error) {
                    core.failed(b, error);
                })});
        current = browse;
        // The client may already be running, and the browser did not exist when that state was
        // reported. The queued event still follows, so the browser can be told twice that the
        // client is running.
        if (avahi_client_get_state(browse->session->client()) == AVAHI_CLIENT_S_RUNNING)
            browse->browser->clientStateChanged(AVAHI_CLIENT_S_RUNNING);
        Log::debug("Started browsing");
    }

    // A lost daemon restarts the browse at once, a refusal retries after an interval, and any
    // other error ends it. In each case only the browse that is still current may affect what
    // happens next.
    void failed(const std::shared_ptr<Browse>& browse, std::error_code error) {
        if (error == TransportError::serviceDiscoveryLost) {
            cancel(browse);
            if (current == browse) startBrowsing();
            return;
        }
        if (isAccessDenied(error)) {
            // Not a failure but a wait: the user (or the policy) may still
            // allow it, and the browse goes on until it is replaced.
            if (owner) owner->permissionDenials_.send(Refusal{});
            // Releases the session during the wait, but current keeps pointing at this browse so
            // that the retry can recognise it.
            cancel(browse);
            if (current != browse) return;
            // A start made in the meantime replaces current, and this retry then does nothing. The
            // cancelled mark cannot serve as the test here, because this browse already carries
            // it.
            queue->postAfter(NetworkBrowser::permissionRetryInterval,
                             [weak = weak_from_this(), weakBrowse = std::weak_ptr<Browse>(browse)] {
                                 auto core = weak.lock();
                                 auto browse = weakBrowse.lock();
                                 if (core && browse && core->current == browse) core->startBrowsing();
                             });
            return;
        }
        Log::error("THIS IS KIND OF IMPORTANT!!! - NWBrowser failed with error: " + error.message());
        cancel(browse);
        // With no current browse left, nothing starts again until startBrowsing is called.
        if (current == browse) current.reset();
    }

    // The log shows every service that was found, while subscribers get only those on an
    // acceptable interface.
    void resultsChanged(const std::vector<ServiceBrowser::Instance>& found) {
        auto all = results(found, false);
        Log::debug("Browser results: " + describe(all));
        publish(results(found));
    }

    void publish(std::vector<Result> results) {
        if (owner) owner->discoveredServices_.set(std::move(results));
    }

    // One result per service, in the order services were first seen; with
    // `acceptableOnly`, only services seen on an acceptable interface.
    std::vector<Result> results(const std::vector<ServiceBrowser::Instance>& found, bool acceptableOnly = true) const {
        using Key = std::tuple<std::string, std::string, std::string>;
        // The map sorts by key, so the order of first sight is kept separately: instances of B, A
        // and B again give the list B, A.
        std::vector<Key> order;
        std::map<Key, std::vector<const ServiceBrowser::Instance*>> grouped;
        for (const auto& instance : found) {
            Key key{instance.name, instance.type, instance.domain};
            auto& group = grouped[key];
            // An empty group means the key was just inserted, so each service enters the order
            // once.
            if (group.empty()) order.push_back(key);
            group.push_back(&instance);
        }
        std::vector<Result> list;
        for (const auto& key : order) {
            std::vector<NetworkInterface> interfaces;
            const ServiceBrowser::Instance* reachable = nullptr;
            for (const auto* instance : grouped[key]) {
                auto interface = NetworkInterface::withIndex(static_cast<unsigned>(instance->interfaceIndex));
                // An interface that no longer exists is not listed and cannot make the service
                // reachable.
                if (!interface) continue;
                if (std::find(interfaces.begin(), interfaces.end(), *interface) == interfaces.end())
                    interfaces.push_back(*interface);
                // The first instance on an acceptable interface supplies the address and port.
                if (!reachable && isAcceptable(*interface)) reachable = instance;
            }
            if (acceptableOnly && !reachable) continue;
            // The first instance stands in only when unacceptable services are wanted as well. For
            // a service seen on eth0 and then wlan0, with only wlan0 acceptable, the wlan0
            // instance is chosen.
            const auto* chosen = reachable ? reachable : grouped[key].front();
            auto endpoint = NetworkEndpoint::service(chosen->name, chosen->type, chosen->domain)
                                .resolvedTo(chosen->address, chosen->port);
            if (auto interface = NetworkInterface::withIndex(static_cast<unsigned>(chosen->interfaceIndex)))
                endpoint = endpoint.onInterface(interface->name());
            // The interfaces include the unacceptable ones the service was seen on, not just the
            // one the endpoint is scoped to.
            list.push_back(Result{std::move(endpoint), std::move(interfaces)});
        }
        return list;
    }
};

NetworkBrowser::NetworkBrowser(InterfaceCheck isAcceptable)
    : queue_(std::make_shared<DispatchQueue>("co.sorven.NetworkBrowser")),
      core_(std::make_shared<Core>(queue_, *this, std::move(isAcceptable))) {}

// Done on the queue and waited for, so no queued work is using the owner while it is destroyed.
// Work that runs later finds a null owner and stops.
NetworkBrowser::~NetworkBrowser() {
    queue_->sync([core = core_] {
        core->owner = nullptr;
        core->cancel(core->current);
        core->current.reset();
    });
}

void NetworkBrowser::startBrowsing() {
    // The work holds the core itself, so it may run after the browser is gone; the owner check in
    // the core then ends it.
    queue_->post([core = core_] { core->startBrowsing(); });
}

void NetworkBrowser::setOnLocalNetworkPermissionDenied(std::function<void()> handler) {
    // An empty function removes the subscription, which is kept under the fixed key 0.
    if (!handler) return handler_.remove(0);
    handler_.set(0, permissionDenials_.sink([handler = std::move(handler)](const Refusal&) { handler(); }));
}

std::size_t NetworkBrowser::browseCount() const { return core_->browses.value(); }

}  // namespace sorven
