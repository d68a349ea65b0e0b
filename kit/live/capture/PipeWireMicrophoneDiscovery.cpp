/*
 * Presents the PipeWire audio nodes that are sources as capture devices. Each request reads the
 * node list afresh and converts it, so no device list is kept here that could go stale.
 */
#include "kit/live/capture/MicrophoneDiscovery.h"

#include <utility>
#include "kit/live/capture/PipeWireAudioNodes.h"

namespace sorven {

namespace {

// The audio sources among the session's audio nodes.
class PipeWireMicrophoneDiscovery final : public MicrophoneDiscovery {
public:
    explicit PipeWireMicrophoneDiscovery(std::shared_ptr<PipeWireAudioNodes> nodes) : nodes_(std::move(nodes)) {}

    std::vector<CaptureDevice> devices() override {
        std::vector<CaptureDevice> devices;
        for (const auto& node : nodes_->nodes()) {
            if (!node.isSource()) continue;
            devices.push_back(captureDevice(node));
        }
        return devices;
    }

    // Passed on unfiltered: a value also arrives when a sink or a video source changes, and
    // devices() may then return the same list as before.
    AnyPublisher<int> changes() override { return nodes_->changes(); }

private:
    std::shared_ptr<PipeWireAudioNodes> nodes_;
};

}  // namespace

CaptureDevice captureDevice(const PipeWireAudioNode& node) {
    CaptureDevice device;
    // The node name serves as the identity because PipeWire hands out numeric ids anew, so the
    // same microphone may have another id after a restart.
    device.uniqueID = node.name;
    device.localizedName = node.description.empty() ? node.name : node.description;
    device.mediaType = CaptureMediaType::audio;
    device.backend = CaptureDevice::Backend::pipewire;
    device.pipeWireNodeID = node.id;
    device.isBuiltIn = node.isBuiltIn;
    return device;
}

std::shared_ptr<MicrophoneDiscovery> MicrophoneDiscovery::pipeWire(std::shared_ptr<PipeWireAudioNodes> nodes) {
    return std::make_shared<PipeWireMicrophoneDiscovery>(std::move(nodes));
}

}  // namespace sorven
