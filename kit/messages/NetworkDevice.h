// A phone's identity (stable id and display name) and its DeviceInformation,
// sent by the phone when its link becomes ready. Shared by reference: the
// connection group, the scenes' camera choices and the user interface hold
// the same object, so the replaceable device information is guarded. Phones
// are told apart by `deviceID`; the object has no equality of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/messages/DeviceInformation.h"
#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class NetworkDevice {
public:
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::networkDevice;

    // A null `deviceInformation` is replaced by one with every field absent.
    NetworkDevice(std::string deviceID, std::string deviceName, std::shared_ptr<DeviceInformation> deviceInformation);

    static std::shared_ptr<NetworkDevice> make(std::string deviceID, std::string deviceName,
                                               std::shared_ptr<DeviceInformation> deviceInformation) {
        return std::make_shared<NetworkDevice>(std::move(deviceID), std::move(deviceName),
                                               std::move(deviceInformation));
    }

    const std::string& deviceID() const { return deviceID_; }
    const std::string& deviceName() const { return deviceName_; }

    std::shared_ptr<DeviceInformation> deviceInformation() const;
    void setDeviceInformation(std::shared_ptr<DeviceInformation> deviceInformation);
    // Replaces the information with what `change` makes of the current one,
    // atomically with respect to other readers and writers; `change` must
    // not call back into this device.
    void modifyDeviceInformation(
        const std::function<std::shared_ptr<DeviceInformation>(std::shared_ptr<DeviceInformation>)>& change);

    void encode(KeyedEncoder& encoder) const;
    static std::shared_ptr<NetworkDevice> decode(const KeyedDecoder& decoder);

private:
    const std::string deviceID_;
    const std::string deviceName_;
    mutable Mutex mutex_;
    std::shared_ptr<DeviceInformation> deviceInformation_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
