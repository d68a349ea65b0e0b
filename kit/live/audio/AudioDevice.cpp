/*
 * Resolves PipeWire node ids to node names against the registry passed in, and builds the virtual
 * microphone's node names by plain string work.
 */
#include "kit/live/audio/AudioDevice.h"

#include <algorithm>

namespace sorven {

std::vector<AudioDevice> AudioDevice::all(PipeWireAudioNodes& nodes) {
    std::vector<AudioDevice> devices;
    for (const auto& node : nodes.nodes()) devices.push_back(AudioDevice{node.id});
    return devices;
}

std::optional<std::string> AudioDevice::uid(PipeWireAudioNodes& nodes) const {
    // The local copy keeps the found entry alive until its name has been returned.
    const auto list = nodes.nodes();
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& node) { return node.id == id; });
    if (it == list.end()) return std::nullopt;
    return it->name;
}

std::string virtualDeviceUID(const std::string& halName) {
    std::string uid;
    // Only the space character is dropped, so "My Mic" and "MyMic" both give "MyMic_UID", and
    // "MyMic_UID.input" as the source.
    std::copy_if(halName.begin(), halName.end(), std::back_inserter(uid), [](char c) { return c != ' '; });
    return uid + "_UID";
}

// The names the virtual microphone's host gives its two nodes.
std::string virtualDeviceSinkName(const std::string& uid) { return uid + ".output"; }
std::string virtualDeviceSourceName(const std::string& uid) { return uid + ".input"; }

}  // namespace sorven
