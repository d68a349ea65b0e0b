// Whether the session's PipeWire has a node of a given name right now: a
// connection of its own, one round trip through the registry, then closed.
// Used to tell whether a device host (the virtual camera's, which publishes
// a video node) is running.
//
// Blocks for the round trip (at most `timeout`): call it off the main loop.
// Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sorven {

// Nothing when no PipeWire answered within `timeout`.
std::optional<bool> pipeWireHasNode(const std::string& nodeName,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace sorven
