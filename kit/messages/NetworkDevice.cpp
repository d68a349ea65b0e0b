/*
 * Keeps a device's fixed id and name beside a replaceable, shared DeviceInformation guarded by a
 * mutex. Every path that stores the information goes through orEmpty, so the pointer is never null
 * and encode can dereference it.
 */
#include "kit/messages/NetworkDevice.h"

namespace sorven {

namespace {
// A null pointer becomes a record with every field absent.
std::shared_ptr<DeviceInformation> orEmpty(std::shared_ptr<DeviceInformation> information) {
    if (information) return information;
    return DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt);
}
}  // namespace

NetworkDevice::NetworkDevice(std::string deviceID, std::string deviceName,
                             std::shared_ptr<DeviceInformation> deviceInformation)
    : deviceID_(std::move(deviceID)),
      deviceName_(std::move(deviceName)),
      deviceInformation_(orEmpty(std::move(deviceInformation))) {}

std::shared_ptr<DeviceInformation> NetworkDevice::deviceInformation() const {
    MutexLock lock(mutex_);
    return deviceInformation_;
}

void NetworkDevice::setDeviceInformation(std::shared_ptr<DeviceInformation> deviceInformation) {
    // Built before locking, and swapped rather than assigned: the lock is released first, so the
    // old information is let go outside it.
    auto replacement = orEmpty(std::move(deviceInformation));
    MutexLock lock(mutex_);
    deviceInformation_.swap(replacement);
}

void NetworkDevice::modifyDeviceInformation(
    const std::function<std::shared_ptr<DeviceInformation>(std::shared_ptr<DeviceInformation>)>& change) {
    // The lock is held while change runs, so no other update slips in between. The callback must
    // not use this device's information accessors, which take the same mutex.
    MutexLock lock(mutex_);
    deviceInformation_ = orEmpty(change(deviceInformation_));
}

void NetworkDevice::encode(KeyedEncoder& encoder) const {
    encoder.encode("deviceID", deviceID_);
    encoder.encode("deviceName", deviceName_);
    encoder.encode("deviceInformation", *deviceInformation());
}

std::shared_ptr<NetworkDevice> NetworkDevice::decode(const KeyedDecoder& decoder) {
    auto deviceID = decoder.decode<std::string>("deviceID");
    auto deviceName = decoder.decode<std::string>("deviceName");
    return make(std::move(deviceID), std::move(deviceName), decoder.decode<DeviceInformation>("deviceInformation"));
}

}  // namespace sorven
