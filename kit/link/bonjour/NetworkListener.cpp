#include "kit/link/bonjour/NetworkListener.h"

#include <atomic>

#include "kit/core/Atomic.h"
#include "kit/core/Log.h"
#include "kit/link/bonjour/AvahiSession.h"
#include "kit/link/bonjour/ServiceAdvertiser.h"
#include "kit/link/transport/TCPListener.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/reactive/HandlerSink.h"

namespace sorven {

// Lives on the listener queue; the handlers it installs reach it weakly.
struct NetworkListener::Core : std::enable_shared_from_this<Core> {
    // One listener: the acceptor, the daemon connection and the registration.
    struct Instance {
        std::unique_ptr<TCPListener> tcp;
        std::unique_ptr<AvahiSession> session;
        std::unique_ptr<ServiceAdvertiser> advertiser;
        std::string serviceType;
        ConnectionParameters parameters;
        bool cancelled = false;
    };

    Core(std::shared_ptr<DispatchQueue> queue, NetworkListener& owner) : queue(std::move(queue)), owner(&owner) {}

    std::shared_ptr<DispatchQueue> queue;
    NetworkListener* owner;  // cleared (on the queue) before the owner goes
    std::shared_ptr<Instance> current;
    Atomic<std::optional<std::uint16_t>> port;

    void publishState(const ListenerState& state) {
        if (owner) owner->listenerState_.set(state);
    }

    void cancel(const std::shared_ptr<Instance>& instance) {
        if (!instance || instance->cancelled) return;
        instance->cancelled = true;
        // Withdraw the service before the daemon connection goes.
        instance->advertiser.reset();
        instance->session.reset();
        if (instance->tcp) instance->tcp->cancel();
    }

    void startListening(std::string serviceType, ConnectionParameters parameters) {
        if (!owner) return;
        cancel(current);

        auto instance = std::make_shared<Instance>(Instance{.serviceType = serviceType, .parameters = parameters});
        std::error_code error;
        instance->tcp = std::make_unique<TCPListener>(parameters, queue, error);
        if (error) {
            Log::error("Failed to create NWListener with error: " + error.message());
            owner->startFailures_.send(error);
            return;
        }
        current = instance;
        port >> std::optional<std::uint16_t>(instance->tcp->port());

        std::weak_ptr<Core> weak = shared_from_this();
        std::weak_ptr<Instance> weakInstance = instance;
        instance->tcp->setStateUpdateHandler([weak, weakInstance](const ListenerState& state) {
            auto core = weak.lock();
            if (!core) return;
            core->publishState(state);
            if (state.kind() == ListenerState::Kind::failed) {
                if (auto instance = weakInstance.lock()) core->failed(instance, state.error(), false);
            }
        });
        // Set on the TCP listener, the handlers live as long as its work, so
        // the `cancelled` that follows a replaced listener is still heard.
        instance->tcp->setNewConnectionHandler([weak](asio::ip::tcp::socket socket) {
            auto core = weak.lock();
            if (core && core->owner)
                core->owner->newConnections_.send(std::make_shared<asio::ip::tcp::socket>(std::move(socket)));
        });
        // Phones that know the address need no daemon: accept at once.
        instance->tcp->start();
        advertise(instance);
    }

    // Connects to the daemon and registers the service, or, while there is
    // no daemon to connect to, tries again now and then.
    void advertise(const std::shared_ptr<Instance>& instance) {
        if (instance->cancelled || instance != current || instance->session) return;
        std::weak_ptr<Core> weak = shared_from_this();
        std::weak_ptr<Instance> weakInstance = instance;
        std::error_code error;
        instance->session = AvahiSession::open(
            queue,
            [weak, weakInstance](AvahiClientState state, std::error_code error) {
                // Deferred: the daemon connection may be torn down in reaction,
                // which must not happen inside its own callback.
                if (auto core = weak.lock())
                    core->queue->post([weak, weakInstance, state, error] {
                        auto core = weak.lock();
                        auto instance = weakInstance.lock();
                        if (core && instance) core->clientStateChanged(instance, state, error);
                    });
            },
            error);
        if (!instance->session) {
            daemonMissing(error);
            queue->postAfter(daemonRetryInterval, [weak, weakInstance] {
                auto core = weak.lock();
                auto instance = weakInstance.lock();
                if (core && instance) core->advertise(instance);
            });
            return;
        }
        instance->advertiser = std::make_unique<ServiceAdvertiser>(
            *instance->session, instance->serviceType, instance->tcp->port(), std::nullopt,
            ServiceAdvertiser::Handlers{[weak](const std::string& name) {
                                            if (auto core = weak.lock(); core && core->owner)
                                                core->owner->localEndpointName_.set(name);
                                        },
                                        [weak, weakInstance](std::error_code error) {
                                            if (auto core = weak.lock())
                                                core->queue->post([weak, weakInstance, error] {
                                                    auto core = weak.lock();
                                                    auto instance = weakInstance.lock();
                                                    if (core && instance) core->failed(instance, error);
                                                });
                                        }});
        auto state = avahi_client_get_state(instance->session->client());
        if (state == AVAHI_CLIENT_S_RUNNING)
            instance->advertiser->clientStateChanged(AVAHI_CLIENT_S_RUNNING);
        else if (state == AVAHI_CLIENT_CONNECTING)
            daemonMissing({});
    }

    // Said once per process: the service stays unadvertised until the
    // daemon runs, while phones may still connect by address.
    static void daemonMissing(const std::error_code& error) {
        static std::atomic<bool> said{false};
        if (said.exchange(true)) return;
        Log::warning("No Avahi daemon to advertise the phone service with" +
                     (error ? " (" + error.message() + ")" : std::string()) +
                     "; phones can connect by address, and the service is advertised once the daemon runs");
    }

    void clientStateChanged(const std::shared_ptr<Instance>& instance, AvahiClientState state, std::error_code error) {
        if (instance->cancelled) return;
        if (state == AVAHI_CLIENT_FAILURE) {
            failed(instance, error);
            return;
        }
        if (state == AVAHI_CLIENT_CONNECTING) daemonMissing({});
        if (instance->advertiser) instance->advertiser->clientStateChanged(state);
    }

    // A failure of the listener or of its registration. Publishing it is the
    // TCP listener's job when the failure is its own.
    void failed(const std::shared_ptr<Instance>& instance, std::error_code error, bool publish = true) {
        if (instance->cancelled) return;
        if (publish) publishState(ListenerState::failed(error));
        if (error == TransportError::serviceDiscoveryLost) {
            // The daemon went away: start over with the same type and
            // parameters; the new client waits for the daemon to return.
            auto serviceType = instance->serviceType;
            auto parameters = instance->parameters;
            cancel(instance);
            if (current == instance) startListening(serviceType, parameters);
            return;
        }
        Log::error("NWListener failed with error: " + error.message());
        cancel(instance);
    }
};

NetworkListener::NetworkListener()
    : queue_(std::make_shared<DispatchQueue>("co.sorven.NetworkListener")),
      core_(std::make_shared<Core>(queue_, *this)) {}

NetworkListener::~NetworkListener() {
    // Everything Avahi and every handler run on the queue: stop them there,
    // and do not return while one could still reach this object.
    queue_->sync([core = core_] {
        core->owner = nullptr;
        core->cancel(core->current);
        core->current.reset();
    });
}

void NetworkListener::startListening(std::string serviceType, ConnectionParameters parameters) {
    queue_->post([core = core_, serviceType = std::move(serviceType), parameters = std::move(parameters)]() mutable {
        core->startListening(std::move(serviceType), std::move(parameters));
    });
}

void NetworkListener::setNewConnectionHandler(NewConnectionHandler handler) {
    setHandler(handler_, 0, newConnections_, TCPListener::takingSocket(std::move(handler)));
}

std::optional<std::uint16_t> NetworkListener::port() const { return core_->port.value(); }

}  // namespace sorven
