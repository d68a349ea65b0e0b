// The message link to a phone attached over USB: a `NetworkConnection` whose
// messages travel through a `USBDeviceConnection` tunnel to the phone app's
// port. Each message is one tunnel frame: its kind as a 4-byte little-endian
// number, then its encoded body. There is no length field; a frame is one
// message.
//
// The application makes one per attached device number; the phone side wraps
// each tunnel its listener accepted. Every tunnel callback, and so every
// state change and received message, runs on the link's `connectionQueue`.
// The link never reconnects: its owner drops it once it failed or was
// cancelled and makes a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kit/link/transport/NetworkConnection.h"
#include "kit/link/usbmux/USBDeviceConnection.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

class USBNetworkConnection final : public NetworkConnection {
    struct Passkey {};

public:
    // A link to the daemon's device `deviceID`, on the phone app's port (the
    // `USBPort` build constant), its large messages drawing on `bodyBudget`,
    // which outlives the link. Not started.
    static std::shared_ptr<USBNetworkConnection> make(std::int64_t deviceID, UnfinishedBodyBudget& bodyBudget);
    // A link around an existing tunnel (the phone side); the caller starts the
    // tunnel itself, on `connectionQueue()`.
    static std::shared_ptr<USBNetworkConnection> make(std::shared_ptr<USBDeviceConnection> tunnel);

    USBNetworkConnection(Passkey, std::optional<std::int64_t> deviceID, std::shared_ptr<USBDeviceConnection> tunnel);
    ~USBNetworkConnection() override;

    // The daemon's number for the phone; nothing for an accepted tunnel.
    std::optional<std::int64_t> deviceID() const { return deviceID_; }
    // Kept for the phone side's sake; nothing here reconnects.
    double reconnectDelay() const { return 1.0; }
    const std::shared_ptr<USBDeviceConnection>& usbDeviceConnection() const { return tunnel_; }
    const std::shared_ptr<DispatchQueue>& connectionQueue() const { return connectionQueue_; }

    void start() override;
    void cancel() override;
    // Completes with nothing on success; `encoding` when the body cannot be
    // written; `nwError` with the tunnel's error (`connectionCancelled` while
    // it is not ready); `noUSBConnection` without a tunnel.
    void send(SorvenMessage message, SendCompletion completion = nullptr) override;
    using NetworkConnection::send;

    std::string description() const override;

private:
    void installHandlers();
    void handleReceivedData(const std::optional<ByteBuffer>& data);
    void handleStateUpdate(const USBDeviceConnection::State& state);
    // Logs that the tunnel ended for what the peer did.
    void dropped(const std::error_code& why);

    const std::optional<std::int64_t> deviceID_;
    const std::shared_ptr<USBDeviceConnection> tunnel_;
    const std::shared_ptr<DispatchQueue> connectionQueue_;
};

}  // namespace sorven
