/*
 * Decides whether a capture device may be used, at two moments. `make` looks only at the
 * `isConnected` flag in the device value and wraps that value; `canAttach` checks the flag too,
 * then asks the backend for the present state, since the value may be older than the device's.
 * Refusals made here fill `error` unless it is null.
 */
#include "kit/live/capture/CaptureDeviceInput.h"

#include "kit/live/capture/FakeCameras.h"
#include "kit/live/capture/V4l2CameraStream.h"

namespace sorven {

bool CaptureDeviceInput::canAttach(const CaptureDevice& device, const FakeCameras& fakeCameras, std::string* error) {
    if (!device.isConnected) {
        if (error) *error = device.uniqueID + " is not connected";
        return false;
    }
    switch (device.backend) {
        case CaptureDevice::Backend::v4l2: return V4l2CameraStream::isStreamingCapture(device.nodePath, error);
        case CaptureDevice::Backend::fake:
            if (fakeCameras.camera(device.uniqueID)) return true;
            if (error) *error = device.uniqueID + " is unplugged";
            return false;
        case CaptureDevice::Backend::pipewire:
            if (error) *error = device.uniqueID + " is not a camera";
            return false;
    }
    // Reached only when no case matched; every case above returns.
    return false;
}

std::optional<CaptureDeviceInput> CaptureDeviceInput::make(const CaptureDevice& device, std::string* error) {
    if (!device.isConnected) {
        if (error) *error = device.uniqueID + " is not connected";
        return std::nullopt;
    }
    return CaptureDeviceInput(device);
}

std::string CaptureDeviceInput::description() const {
    return "<CaptureDeviceInput: " + device_.localizedName + " [" + device_.uniqueID + "]>";
}

}  // namespace sorven
