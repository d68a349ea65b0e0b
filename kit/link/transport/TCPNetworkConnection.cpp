/*
 * Builds the TCP form of the message link, either towards an endpoint or around an accepted
 * socket, and leaves the byte stream itself to its base class. Both ways of construction end by
 * subscribing to the link's received messages, from which the process name of the latest
 * DALMessage is kept. The remaining overrides turn state changes and failures into log lines and
 * describe the link.
 */
#include "kit/link/transport/TCPNetworkConnection.h"

#include "kit/core/Log.h"
#include "kit/link/transport/TransportError.h"

namespace sorven {

namespace {

std::string endpointName(const NetworkEndpoint& endpoint) { return endpoint.name().value_or("unknown endpoint"); }

std::string interfaceName(const std::optional<std::string>& name) { return name.value_or("unknown interface"); }

// Finds the interface that owns the socket's local address. The error-code overload keeps a socket
// without a local endpoint from throwing; that case and an unknown address both give nothing.
std::optional<std::string> interfaceOf(const asio::ip::tcp::socket& socket) {
    std::error_code ec;
    auto local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    auto interface = NetworkInterface::forLocalAddress(local.address().to_string());
    if (!interface) return std::nullopt;
    return interface->name();
}

}  // namespace

// The Wi-Fi requirement is added here, so a caller that passes its own parameters to the
// constructor does not get it.
ConnectionParameters TCPNetworkConnection::outgoingParameters(UnfinishedBodyBudget& bodyBudget, bool usePeerToPeer) {
    auto parameters = ConnectionParameters::sorvenTCP(usePeerToPeer, bodyBudget);
    parameters.requiredInterfaceType = NetworkInterface::Type::wifi;
    return parameters;
}

TCPNetworkConnection::TCPNetworkConnection(NetworkEndpoint endpoint, UnfinishedBodyBudget& bodyBudget,
                                           std::shared_ptr<ServiceResolver> resolver)
    : TCPNetworkConnection(std::move(endpoint), outgoingParameters(bodyBudget), std::move(resolver)) {}

// The endpoint is copied into the base rather than moved, because the log line below still reads
// it.
TCPNetworkConnection::TCPNetworkConnection(NetworkEndpoint endpoint, ConnectionParameters parameters,
                                           std::shared_ptr<ServiceResolver> resolver)
    : StreamConnection(endpoint, std::move(parameters), "NetworkConnection", std::move(resolver)) {
    Log::debug("Establishing connection to " + endpointName(endpoint) + " on " +
               interfaceName(endpoint.interfaceName()) + "...");
    observeDALMessages();
}

// The order in which the arguments are evaluated does not matter: the private constructor takes
// the socket by reference, so it is still intact when its interface is looked up.
TCPNetworkConnection::TCPNetworkConnection(asio::ip::tcp::socket socket, ConnectionParameters parameters)
    : TCPNetworkConnection(interfaceOf(socket), std::move(socket), std::move(parameters)) {}

TCPNetworkConnection::TCPNetworkConnection(std::optional<std::string> interface, asio::ip::tcp::socket&& socket,
                                           ConnectionParameters parameters)
    : StreamConnection(std::move(socket), std::move(parameters), "NetworkConnection") {
    Log::debug("Establishing connection to " + endpointName(remoteEndpoint()) + " on " + interfaceName(interface) +
               "...");
    observeDALMessages();
}

// The sink captures a bare this, so it is cancelled before the members it writes to are destroyed.
TCPNetworkConnection::~TCPNetworkConnection() { cancellables_.cancelAll(); }

void TCPNetworkConnection::observeDALMessages() {
    // Runs on the connection queue while the link is alive (deliveries happen
    // inside the receive step, which holds the link), so `this` is safe here.
    cancellables_.insert(receivedMessagePublisher().sink([this](const std::optional<SorvenMessage>& message) {
        if (!message) return;
        // Messages of other kinds leave the last known name in place.
        if (auto* dal = std::get_if<DALMessage>(&*message))
            processName_ >> std::optional<std::string>(dal->processName);
    }));
}

// The interface the link really uses wins over the one named by the endpoint. With neither known
// and no endpoint name, the text reads "TCP Connection to unknown endpoint on unknown interface".
std::string TCPNetworkConnection::logPrefix() const {
    std::optional<std::string> interface = remoteEndpoint().interfaceName();
    if (auto local = localInterface()) interface = local->name();
    return "TCP Connection to " + endpointName(remoteEndpoint()) + " on " + interfaceName(interface);
}

void TCPNetworkConnection::stateDidChange(const State& state) { Log::debug(state.logLine(logPrefix())); }

void TCPNetworkConnection::receiveDidFail(const std::error_code& error) {
    // A peer that went away is no fault of ours.
    if (isPeerGone(error))
        Log::debug("receiveMessage failed with error: " + error.message());
    else
        Log::error("receiveMessage failed with error: " + error.message());
}

void TCPNetworkConnection::encodingDidFail(SorvenMessageType type, const std::string& description) {
    Log::error("Failed to encode " + std::string(recordName(type)) + " with error: " + description);
}

// Answers only for accepted links; an outgoing one gives nothing even though its endpoint may have
// a host.
std::optional<std::string> TCPNetworkConnection::networkPeerAddress() const {
    if (isOutgoing()) return std::nullopt;
    return remoteEndpoint().host();
}

std::string TCPNetworkConnection::description() const {
    // Read once, so the test and the text below concern the same state.
    auto s = state();
    return "TCPNetworkConnection(connectionID: " + std::to_string(id()) + ", state: " + (s ? s->description() : "nil") +
           ")";
}

}  // namespace sorven
