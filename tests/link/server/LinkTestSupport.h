// Helpers for tests of the application's side of the phone link: a phone
// end made of a real outgoing TCP link that records what it receives, and a
// loopback TCP listener that hands every accepted link to a callback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/link/transport/TCPListener.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "kit/platform/DispatchQueue.h"
#include "link/transport/TestBodyBudget.h"
#include "support/Recorder.h"
#include "support/TestSupport.h"

namespace sorven::test {

template <class T>
bool holds(const std::optional<SorvenMessage>& message) {
    return message && std::holds_alternative<T>(*message);
}

// The phone end of a TCP link: what a phone app would open.
class TcpPhone {
public:
    TcpPhone(std::uint16_t port, UnfinishedBodyBudget& budget)
        : link(std::make_shared<TCPNetworkConnection>(NetworkEndpoint::hostPort("127.0.0.1", port), budget)) {
        subscription_ = link->receivedMessagePublisher().sink(
            [add = received.adder()](const std::optional<SorvenMessage>& message) {
                if (message) add(*message);
            });
        link->start();
    }
    ~TcpPhone() { link->cancel(); }

    bool waitUntilConnected() const {
        return eventually([&] { return link->isConnected(); });
    }
    void announce(const std::string& id, const std::string& name = "Test Phone") {
        link->send(NetworkDevice::make(id, name, nullptr));
    }
    std::size_t deviceRequests() const {
        return received.count([](const SorvenMessage& m) { return std::holds_alternative<RequestNetworkDevice>(m); });
    }

    std::shared_ptr<TCPNetworkConnection> link;
    Recorder<SorvenMessage> received;

private:
    Cancellable subscription_;
};

// Accepts on 127.0.0.1 and hands each accepted socket, wrapped in an
// unstarted link with the phone link's parameters, to `onLink`.
class LoopbackAcceptor {
public:
    LoopbackAcceptor(UnfinishedBodyBudget& budget, std::function<void(std::shared_ptr<TCPNetworkConnection>)> onLink)
        : onLink_(std::move(onLink)) {
        const auto parameters = ConnectionParameters::sorvenTCP(false, budget);
        auto local = parameters;
        local.requiredLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
        std::error_code error;
        listener_ = std::make_unique<TCPListener>(local, queue_, error);
        EXPECT_FALSE(error) << error.message();
        listener_->setNewConnectionHandler([this, parameters](asio::ip::tcp::socket socket) {
            onLink_(std::make_shared<TCPNetworkConnection>(std::move(socket), parameters));
        });
        listener_->start();
    }
    ~LoopbackAcceptor() {
        listener_.reset();
        queue_->sync([] {});
    }
    std::uint16_t port() const { return listener_->port(); }

private:
    std::function<void(std::shared_ptr<TCPNetworkConnection>)> onLink_;
    std::shared_ptr<DispatchQueue> queue_ =
        std::make_shared<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.test.acceptor"));
    std::unique_ptr<TCPListener> listener_;
};

}  // namespace sorven::test
