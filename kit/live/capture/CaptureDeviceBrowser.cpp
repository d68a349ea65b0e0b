/*
 * Keeps two published device lists in step with what the discoveries report. A change notice from
 * either discovery leads to `browse`, which queues a refresh of both lists. Each refresh asks its
 * discovery for the devices again, filters them and publishes a whole new list, so no list is ever
 * edited in place.
 */
#include "kit/live/capture/CaptureDeviceBrowser.h"

#include <utility>

#include "kit/core/Constants.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/platform/Check.h"

namespace sorven {

std::unique_ptr<CaptureDeviceBrowser> CaptureDeviceBrowser::standard(const FakeCameras& fakeCameras,
                                                                     std::shared_ptr<PipeWireAudioNodes> microphones) {
    return std::make_unique<CaptureDeviceBrowser>(
        MicrophoneDiscovery::pipeWire(std::move(microphones)), CameraDiscovery::system(fakeCameras),
        Constants::conditionalConstants().HALprefix, Constants::conditionalConstants().HALname);
}

CaptureDeviceBrowser::CaptureDeviceBrowser(std::shared_ptr<MicrophoneDiscovery> microphones,
                                           std::shared_ptr<CameraDiscovery> cameras, std::string halPrefix,
                                           std::string halName)
    : microphones_(std::move(microphones)),
      cameras_(std::move(cameras)),
      halPrefix_(std::move(halPrefix)),
      halName_(std::move(halName)) {
    // Notices arrive on the watchers' threads; `browse` only posts, so the listing itself happens
    // on `queue_`.
    auto notice = safety_.bind([this](int) { browse(); });
    // Subscribed before the first listing, so a change during it still queues a refresh.
    notices_.insert(microphones_->changes().sink(notice));
    notices_.insert(cameras_->changes().sink(notice));
    refreshAudioInputs();
    refreshVideoInputs();
}

CaptureDeviceBrowser::~CaptureDeviceBrowser() {
    // Subscriptions go first so that no further notice queues work; then the tasks that captured
    // `this` are cancelled.
    notices_.cancelAll();
    safety_.cancel();
}

std::vector<VideoCaptureDevicePtr> CaptureDeviceBrowser::attachedVideoDevices() const {
    return sceneDevices(videoInputs());
}

// Makes new objects on every call, so the same device has different pointers in two results;
// compare identifiers instead.
std::vector<VideoCaptureDevicePtr> CaptureDeviceBrowser::sceneDevices(const std::vector<CaptureDevice>& devices) {
    std::vector<VideoCaptureDevicePtr> made;
    made.reserve(devices.size());
    for (const auto& device : devices)
        made.push_back(std::make_shared<VideoCaptureDevice>(device.uniqueID, device.localizedName));
    return made;
}

void CaptureDeviceBrowser::browse() {
    queue_.post(safety_.wrap([this] {
        refreshAudioInputs();
        refreshVideoInputs();
    }));
}

void CaptureDeviceBrowser::browseAudioInputs() {
    queue_.post(safety_.wrap([this] { refreshAudioInputs(); }));
}

void CaptureDeviceBrowser::browseVideoInputs() {
    queue_.post(safety_.wrap([this] { refreshVideoInputs(); }));
}

void CaptureDeviceBrowser::refreshAudioInputs() {
    std::vector<CaptureDevice> kept;
    // `devices()` returns a list by value, so its elements can be moved out.
    for (auto& device : microphones_->devices()) {
        if (!device.isConnected) continue;
        // Recording the virtual device would play it back into itself.
        if (isSorvenHAL(device, halName_, halPrefix_)) continue;
        kept.push_back(std::move(device));
    }
    audioInputs_.set(std::move(kept));
}

void CaptureDeviceBrowser::refreshVideoInputs() {
    std::vector<CaptureDevice> kept;
    for (auto& device : cameras_->devices())
        if (device.isConnected) kept.push_back(std::move(device));
    videoInputs_.set(std::move(kept));
}

}  // namespace sorven
