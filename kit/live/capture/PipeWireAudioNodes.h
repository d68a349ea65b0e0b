// The audio nodes of the session's PipeWire (sources and sinks), as its
// registry announces them, the default source the session manager chose,
// and the names of its video sources (the virtual camera's among them). One connection of its own on a PipeWire thread
// loop; while no PipeWire answers (it went away, or was never there) the lists are empty, and the connection is made
// again as soon as it answers (with back-off), the list read afresh and announced. The device browser's microphones and
// the audio path's device list both read it.
//
// Threads: `nodes`, `defaultSourceName` and `changes` may be used from any
// thread; `changes` delivers on the PipeWire loop's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

struct PipeWireAudioNode {
    std::uint32_t id = 0;
    std::string name;         // node.name, the node's stable identifier
    std::string description;  // node.description, what people see
    std::string mediaClass;   // "Audio/Source", "Audio/Sink", …
    // A sound card inside the machine (its PCI bus), not a plug-in device.
    bool isBuiltIn = false;

    bool isSource() const { return mediaClass.starts_with("Audio/Source"); }
    bool isSink() const { return mediaClass.starts_with("Audio/Sink"); }
};

class PipeWireAudioNodes {
public:
    virtual ~PipeWireAudioNodes() = default;

    // Audio nodes in the order PipeWire announced them.
    virtual std::vector<PipeWireAudioNode> nodes() = 0;
    // The node name of the session manager's default source, if any.
    virtual std::optional<std::string> defaultSourceName() = 0;
    // Whether a video source (media class "Video/Source") of this node
    // name is there.
    virtual bool hasVideoSource(const std::string& name) = 0;
    // One value whenever an audio node or a video source comes or goes,
    // the daemon is lost, or a new connection has read its whole list.
    virtual AnyPublisher<int> changes() = 0;

    // A new connection to the PipeWire of this session.
    static std::shared_ptr<PipeWireAudioNodes> connect();
    // One connection shared by the process, made on first use.
    static std::shared_ptr<PipeWireAudioNodes> shared();
};

// pw_init, once per process.
void initializePipeWire();

}  // namespace sorven
