// An audio device of the system: a PipeWire audio node (source or sink) by
// its node id. `all` lists them in the registry's order; `uid` is the
// node's name, the identifier that stays when the node is made again.
//
// The virtual microphone's host publishes its device as two nodes named
// after the device's unique identifier: the sink programs play into
// (`virtualDeviceSinkName`) and the source they record from
// (`virtualDeviceSourceName`).
//
// Value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/live/capture/PipeWireAudioNodes.h"

namespace sorven {

struct AudioDevice {
    std::uint32_t id = 0;

    // Every audio node of the given registry.
    static std::vector<AudioDevice> all(PipeWireAudioNodes& nodes);

    // The node's name; nothing when there is no such node (any more).
    std::optional<std::string> uid(PipeWireAudioNodes& nodes) const;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// The unique identifier of the virtual audio device named `halName`: the
// name without its spaces, then "_UID".
std::string virtualDeviceUID(const std::string& halName);
std::string virtualDeviceSinkName(const std::string& uid);
std::string virtualDeviceSourceName(const std::string& uid);

}  // namespace sorven
