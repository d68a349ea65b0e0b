// The device end of the USB tunnel: listens on a TCP port of the loopback
// interface only (the daemon on the device hands the computer's tunnel over
// as a local connection) and gives each accepted connection to its owner as
// a `USBDeviceConnection` that needs no Connect step. The owner starts it.
//
// State changes and handler calls happen on the queue given to `start`. The
// listener neither restarts nor logs; its owner decides what a failure means.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class UnfinishedBodyBudget;
class USBDeviceConnection;

class USBDeviceListener : public std::enable_shared_from_this<USBDeviceListener> {
public:
    struct State {
        enum class Kind { waiting, failed, setup, ready, cancelled };
        Kind kind = Kind::setup;
        std::error_code error;  // set in `waiting` and `failed` only

        static State waiting(std::error_code error) { return {Kind::waiting, error}; }
        static State failed(std::error_code error) { return {Kind::failed, error}; }
        static State setup() { return {Kind::setup, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        static State cancelled() { return {Kind::cancelled, {}}; }
        bool operator==(const State&) const = default;
    };

    using StateUpdateHandler = std::function<void(const State&)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<USBDeviceConnection>)>;

    // Binds 127.0.0.1:`port` (0 picks a free port). Nothing when the port
    // cannot be bound; `error` then says why. Large frames of the accepted
    // connections draw on `bodyBudget`, which outlives them.
    static std::shared_ptr<USBDeviceListener> create(std::uint16_t port, UnfinishedBodyBudget& bodyBudget,
                                                     std::error_code& error);
    ~USBDeviceListener();
    USBDeviceListener(const USBDeviceListener&) = delete;
    USBDeviceListener& operator=(const USBDeviceListener&) = delete;

    // Starts accepting; becomes `ready`.
    void start(std::shared_ptr<Executor> queue);
    // Stops accepting; `cancelled` is reported once, after the socket has
    // stopped listening (on the queue once started).
    void cancel();

    State state() const;
    // The port asked for at creation.
    std::uint16_t port() const { return port_; }
    // The port actually bound (differs from `port()` when that was 0).
    std::uint16_t localPort() const { return localPort_; }
    // Each state and each accepted connection (not started), on the queue
    // once started. A connection nobody takes is let go, which closes it.
    AnyPublisher<State> statePublisher() const { return states_.eraseToAnyPublisher(); }
    AnyPublisher<std::shared_ptr<USBDeviceConnection>> newConnectionPublisher() const {
        return newConnections_.eraseToAnyPublisher();
    }
    // The owner's callbacks, kept by name: each a sink on its stream that
    // replaces the previous one (none: drops it).
    void setStateUpdateHandler(StateUpdateHandler handler);
    void setNewConnectionHandler(NewConnectionHandler handler);

private:
    struct Acceptor;
    USBDeviceListener(std::shared_ptr<Acceptor> acceptor, std::uint16_t port, std::uint16_t localPort,
                      UnfinishedBodyBudget& bodyBudget);
    void acceptNext();
    void setState(State state);

    const std::shared_ptr<Acceptor> acceptor_;
    const std::uint16_t port_;
    const std::uint16_t localPort_;
    UnfinishedBodyBudget& bodyBudget_;
    std::atomic<bool> cancelRequested_{false};
    mutable Mutex mutex_;
    State state_ SORVEN_GUARDED_BY(mutex_);
    std::shared_ptr<Executor> queue_ SORVEN_GUARDED_BY(mutex_);
    PassthroughSubject<State> states_;
    PassthroughSubject<std::shared_ptr<USBDeviceConnection>> newConnections_;
    CancellableTable<int> handlers_;
};

}  // namespace sorven
