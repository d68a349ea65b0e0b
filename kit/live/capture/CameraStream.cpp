/*
 * Chooses the stream implementation from the device's backend, and gives pixel formats their
 * printable names.
 */
#include "kit/live/capture/CameraStream.h"

#include "kit/live/capture/FakeCameraStream.h"
#include "kit/live/capture/V4l2CameraStream.h"

namespace sorven {

const char* cameraPixelFormatName(CameraPixelFormat format) {
    switch (format) {
        case CameraPixelFormat::yuyv: return "YUYV";
        case CameraPixelFormat::mjpeg: return "MJPEG";
        case CameraPixelFormat::nv12: return "NV12";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

// A V4L2 camera is found by its node path, a fake one by its unique identifier among
// `fakeCameras`.
std::unique_ptr<CameraStream> CameraStream::open(const CaptureDevice& device, const FakeCameras& fakeCameras,
                                                 FrameHandler onFrame, EndHandler onEnd, std::string* error) {
    switch (device.backend) {
        case CaptureDevice::Backend::v4l2:
            return V4l2CameraStream::open(device.nodePath, std::move(onFrame), std::move(onEnd), error);
        case CaptureDevice::Backend::fake:
            return FakeCameraStream::open(fakeCameras, device.uniqueID, std::move(onFrame), std::move(onEnd), error);
        // Microphones have no picture stream, so they leave the switch for the error below.
        case CaptureDevice::Backend::pipewire: break;
    }
    if (error) *error = device.uniqueID + " is not a camera";
    return nullptr;
}

}  // namespace sorven
