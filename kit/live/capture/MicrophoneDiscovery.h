// The microphones the device browser lists: the audio sources of the
// session's PipeWire (nodes of class "Audio/Source"), in the order PipeWire
// announced them, and the notice that they changed. `devices` may be called
// from any thread; `changes` delivers on PipeWire's loop thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class MicrophoneDiscovery {
public:
    virtual ~MicrophoneDiscovery() = default;
    virtual std::vector<CaptureDevice> devices() = 0;
    virtual AnyPublisher<int> changes() = 0;

    // The PipeWire of this session (PIPEWIRE_RUNTIME_DIR/XDG_RUNTIME_DIR), as
    // `nodes` sees it; a discovery that lists nothing when no PipeWire
    // answers, and tries again on the next `devices`. `nodes` is the registry
    // the capture sessions open their devices from: a second connection could
    // list a new microphone before theirs has seen it, and the switch to it
    // would find nothing to open.
    static std::shared_ptr<MicrophoneDiscovery> pipeWire(std::shared_ptr<PipeWireAudioNodes> nodes);
};

// A PipeWire audio node as a capture device (identifier: the node name).
CaptureDevice captureDevice(const PipeWireAudioNode& node);

}  // namespace sorven
