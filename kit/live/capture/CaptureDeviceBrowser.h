// The process-wide lists of local capture devices: microphones
// (`audioInputs`, without this system's own virtual audio device: its
// host's source, or a name that begins with `HALprefix`) and cameras (`videoInputs`, every camera, the
// virtual camera included; the filters of CaptureDeviceFilters.h drop it
// where needed). Only connected devices are listed, in discovery order.
// Whenever a device is connected or disconnected, both lists are refreshed
// and republished, microphones first; every refresh publishes, changed or
// not. Subscribers get the current list first.
//
// It is the scene model's device browser too: the engine makes it before
// the project model, so the first project already sees the cameras.
//
// Threads: the lists may be read and subscribed to from any thread. The
// first lists are built by the constructor on its thread; refreshes, whether
// asked for by `browse` or by a device notice, run on the browser's queue
// "co.sorven.CaptureDeviceBrowser" and publish there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/live/capture/CameraDiscovery.h"
#include "kit/live/capture/CaptureDevice.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven {

class CaptureDeviceBrowser final : public CaptureDeviceBrowsing {
public:
    // The system's devices: V4L2 cameras and those of `fakeCameras` (which
    // outlive the browser), PipeWire microphones, without the build
    // constants' virtual audio device. Needs the build constants.
    static std::unique_ptr<CaptureDeviceBrowser> standard(const FakeCameras& fakeCameras,
                                                          std::shared_ptr<PipeWireAudioNodes> microphones);

    // For tests and tools: the given discoveries, virtual-audio prefix and
    // (when not empty) the virtual audio device's name.
    CaptureDeviceBrowser(std::shared_ptr<MicrophoneDiscovery> microphones, std::shared_ptr<CameraDiscovery> cameras,
                         std::string halPrefix, std::string halName = {});
    ~CaptureDeviceBrowser() override;
    CaptureDeviceBrowser(const CaptureDeviceBrowser&) = delete;
    CaptureDeviceBrowser& operator=(const CaptureDeviceBrowser&) = delete;

    std::vector<CaptureDevice> audioInputs() const { return audioInputs_.get(); }
    AnyPublisher<std::vector<CaptureDevice>> audioInputsPublisher() const { return audioInputs_.publisher(); }
    std::vector<CaptureDevice> videoInputs() const { return videoInputs_.get(); }
    AnyPublisher<std::vector<CaptureDevice>> videoInputsPublisher() const { return videoInputs_.publisher(); }
    // `videoInputs` as the scene model knows them.
    std::vector<VideoCaptureDevicePtr> attachedVideoDevices() const override;
    static std::vector<VideoCaptureDevicePtr> sceneDevices(const std::vector<CaptureDevice>& devices);

    // Refresh both lists, microphones first (what a device notice does),
    // or one. Queued on the browser's queue; they return at once.
    void browse();
    void browseAudioInputs();
    void browseVideoInputs();

private:
    void refreshAudioInputs();
    void refreshVideoInputs();

    Published<std::vector<CaptureDevice>> audioInputs_;
    Published<std::vector<CaptureDevice>> videoInputs_;
    std::shared_ptr<MicrophoneDiscovery> microphones_;
    std::shared_ptr<CameraDiscovery> cameras_;
    const std::string halPrefix_;
    const std::string halName_;
    DispatchQueue queue_{"co.sorven.CaptureDeviceBrowser"};
    CancellableSet notices_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
