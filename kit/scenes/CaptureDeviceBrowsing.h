// What the scene model needs of the local video devices: the devices
// attached now, each with a unique id that survives unplugging and a name
// for people. The engine's capture device browser implements it and is
// handed to what asks (the project model, the default scenes); a process
// without capture (a plug-in host, a tool) hands `none()`. Tests pass a
// fake.
//
// The browser may be asked from any thread; it answers with the list as it
// stands at the call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorven {

// One local video capture device. Immutable; the capture subsystem may hand
// out its own subclass and find it again by casting.
class VideoCaptureDevice {
public:
    VideoCaptureDevice(std::string uniqueID, std::string localizedName)
        : uniqueID_(std::move(uniqueID)), localizedName_(std::move(localizedName)) {}
    virtual ~VideoCaptureDevice() = default;
    VideoCaptureDevice(const VideoCaptureDevice&) = delete;
    VideoCaptureDevice& operator=(const VideoCaptureDevice&) = delete;

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return localizedName_; }

private:
    const std::string uniqueID_;
    const std::string localizedName_;
};

using VideoCaptureDevicePtr = std::shared_ptr<const VideoCaptureDevice>;

class CaptureDeviceBrowsing {
public:
    virtual ~CaptureDeviceBrowsing() = default;

    // The attached video devices, in the browser's order.
    virtual std::vector<VideoCaptureDevicePtr> attachedVideoDevices() const = 0;
    // The attached device with this unique id; null when none is.
    virtual VideoCaptureDevicePtr attachedDevice(std::string_view uniqueID) const;

    // A browser that never lists a device.
    static const CaptureDeviceBrowsing& none();
};

}  // namespace sorven
