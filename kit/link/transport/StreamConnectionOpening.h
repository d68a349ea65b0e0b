// How a stream link opens: an accepted socket is configured and checked; an
// outgoing link resolves its endpoint (a host and port, or a service through
// the resolver), connects under the connection time-out, and on failure waits
// and tries again every `retryInterval` until it is cancelled. Connection
// queue only. Included by StreamConnection.cpp alone.
#pragma once

#include <asio/connect.hpp>

#include "kit/link/transport/StreamConnectionCore.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

// Goes on only from idle, so a call after opening has begun does nothing. An accepted link skips
// connecting and ends up ready, or closed when its socket is not open.
template <class Protocol>
void StreamConnection<Protocol>::Core::start() {
    SORVEN_DCHECK_RUN_ON(*queue);
    if (phase != Phase::idle) return;
    publish(State::setup());
    if (outgoing) {
        connect();
        return;
    }
    publish(State::preparing());
    if (!socket.is_open()) {
        fail(asio::error::not_connected);
        return;
    }
    configureAndVerify();
}

template <class Protocol>
void StreamConnection<Protocol>::Core::connect() {
    SORVEN_DCHECK_RUN_ON(*queue);
    phase = Phase::connecting;
    // Each try has its own number, which its callbacks carry. If try 1 times out and try 2 starts,
    // a late answer to try 1 finds attempt at 2 and is ignored.
    std::uint64_t current = ++attempt;
    publish(State::preparing());
    if (parameters.tcp.connectionTimeout > Duration::zero()) {
        // One time-out covers resolving and connecting together. It shares its slot with the retry
        // delay, as arming either replaces the other.
        armTimer(parameters.tcp.connectionTimeout, [current](Core& core) {
            if (core.phase == Phase::connecting && core.attempt == current) core.connectFailed(asio::error::timed_out);
        });
    }
    if constexpr (stream::isTCP<Protocol>) {
        if (auto address = endpoint.address()) {
            resolveHost(address->first, address->second, current);
        } else if (serviceResolver) {
            // Held weakly, so a pending service lookup does not keep the core alive. The answer is
            // posted to the queue because phase and attempt may be read only there.
            std::weak_ptr<Core> weak = this->shared_from_this();
            resolving = serviceResolver->resolve(endpoint, [weak, current](auto resolved, std::error_code ec) {
                auto core = weak.lock();
                if (!core) return;
                core->queue->post([core, current, resolved = std::move(resolved), ec] {
                    if (core->phase != Phase::connecting || core->attempt != current) return;
                    if (ec || !resolved || !resolved->address()) {
                        core->connectFailed(ec ? ec : make_error_code(TransportError::unresolvedService));
                        return;
                    }
                    auto address = *resolved->address();
                    core->resolveHost(address.first, address.second, current);
                });
            });
        } else {
            connectFailed(make_error_code(TransportError::unresolvedService));
        }
    } else {
        socket.async_connect(typename Protocol::endpoint(endpoint.path()),
                             onQueue([self = this->shared_from_this(), current](const std::error_code& ec) {
                                 self->connected(ec, current);
                             }));
    }
}

// TCP only (only its links have a host to resolve); the test is made here
// rather than as a constraint, which not every compiler honours when the
// class is instantiated for the Unix-domain socket.
template <class Protocol>
void StreamConnection<Protocol>::Core::resolveHost(const std::string& host, std::uint16_t port, std::uint64_t current) {
    if constexpr (stream::isTCP<Protocol>) {
        if (!resolver) resolver.emplace(WorkerPool::shared().context());
        resolver->async_resolve(
            host, std::to_string(port), asio::ip::resolver_base::numeric_service,
            onQueue([self = this->shared_from_this(), current](const std::error_code& ec, auto results) {
                // A cancelled lookup still calls back. connectFailed has by then moved the phase
                // to waiting, so the answer stops here instead of failing the same try twice.
                if (self->phase != Phase::connecting || self->attempt != current) return;
                if (ec) {
                    self->connectFailed(ec);
                    return;
                }
                // Tries the resolved addresses one after another, so a single refused address does
                // not fail the try.
                asio::async_connect(self->socket, results,
                                    self->onQueue([self, current](const std::error_code& ec, const auto&) {
                                        self->connected(ec, current);
                                    }));
            }));
    }
}

template <class Protocol>
void StreamConnection<Protocol>::Core::stopResolving() {
    resolving.cancel();
    if constexpr (stream::isTCP<Protocol>) {
        if (resolver) resolver->cancel();
    }
}

template <class Protocol>
void StreamConnection<Protocol>::Core::connected(const std::error_code& ec, std::uint64_t current) {
    SORVEN_DCHECK_RUN_ON(*queue);
    // Closing the socket ends a pending connect with an error, which arrives here after the
    // time-out has been handled. Without this check it would run connectFailed again and publish
    // waiting twice.
    if (phase != Phase::connecting || attempt != current) return;
    if (ec) {
        connectFailed(ec);
        return;
    }
    configureAndVerify();
}

template <class Protocol>
void StreamConnection<Protocol>::Core::configureAndVerify() {
    if constexpr (stream::isTCP<Protocol>) {
        parameters.applyTo(socket);
        std::error_code ec;
        auto local = socket.local_endpoint(ec);
        std::optional<NetworkInterface> interface;
        if (!ec) interface = NetworkInterface::forLocalAddress(local.address().to_string());
        localInterface >> interface;
        // The local address is settled only by connecting, so the check comes after it. A refusal
        // leads to waiting and another try, not to a closed link.
        if (outgoing && interface && !parameters.allows(*interface)) {
            connectFailed(make_error_code(TransportError::noSuitableInterface));
            return;
        }
    }
    cancelTimer();
    std::error_code ignored;
    // received and writeMore read and write until would_block; on a blocking socket those calls
    // would hold up the connection queue.
    socket.non_blocking(true, ignored);
    if (parameters.sendBufferSize > 0)
        socket.set_option(asio::socket_base::send_buffer_size(parameters.sendBufferSize), ignored);
    phase = Phase::ready;
    publish(State::ready());
    if (phase != Phase::ready) return;  // a state observer cancelled the link
    readMore();
    // Sends made while the link was opening stayed in the outbox, because writeMore leaves them
    // there before ready; this call gets them going.
    writeMore();
}

// An outgoing link waits and tries again, as long as nobody cancels it.
template <class Protocol>
void StreamConnection<Protocol>::Core::connectFailed(const std::error_code& ec) {
    cancelTimer();
    stopResolving();
    std::error_code ignored;
    // Ends a connect still pending after a time-out and leaves the socket closed, so the next try
    // opens it afresh.
    socket.close(ignored);
    phase = Phase::waiting;
    publish(State::waiting(ec));
    if (phase != Phase::waiting) return;
    // A cancel queued during opening ends the link here instead of letting it retry. Without one,
    // queued frames stay in the outbox for the next try.
    if (outbox.hasFinalQueued()) {
        closeNow(asio::error::operation_aborted);
        publish(State::cancelled());
        return;
    }
    std::uint64_t current = attempt;
    armTimer(retryInterval, [current](Core& core) {
        if (core.phase == Phase::waiting && core.attempt == current) core.connect();
    });
}

}  // namespace sorven
