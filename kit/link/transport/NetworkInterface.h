// A network interface of this machine as the link layer cares about it: its
// name, index and kind (Wi-Fi, wired Ethernet, loopback). The kind is read
// from sysfs, which is where Linux says whether a device is wireless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorven {

class NetworkInterface {
public:
    enum class Type { other, wifi, wiredEthernet, loopback };

    NetworkInterface(std::string name, unsigned index, Type type)
        : name_(std::move(name)), index_(index), type_(type) {}

    const std::string& name() const { return name_; }
    unsigned index() const { return index_; }
    Type type() const { return type_; }

    // "awdl0" is the Apple peer-to-peer Wi-Fi interface; a peer may still
    // name it, so it keeps its special place even though Linux has none.
    bool isWireless() const { return type_ == Type::wifi && name_ != peerToPeerName; }
    bool isWirelessPeerToPeer() const { return name_ == peerToPeerName; }
    bool isWired() const { return type_ == Type::wiredEthernet; }
    bool isLoopback() const { return type_ == Type::loopback; }

    static std::optional<NetworkInterface> withIndex(unsigned index);
    static std::optional<NetworkInterface> named(std::string_view name);
    // The interface that carries `address` (in text form) on this machine.
    static std::optional<NetworkInterface> forLocalAddress(std::string_view address);

    static constexpr std::string_view peerToPeerName = "awdl0";

    bool operator==(const NetworkInterface&) const = default;

private:
    std::string name_;
    unsigned index_;
    Type type_;
};

}  // namespace sorven
