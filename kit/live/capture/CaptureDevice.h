// One local capture device as the device browser lists it: a camera (a V4L2
// capture node, or a fake camera in tests and tools) or a microphone (a
// PipeWire audio source). Plain value; two records name the same device
// when their unique identifiers and media types match.
//
// Identifiers: a V4L2 camera's stays the same when it is plugged in again
// ("v4l2:" + the USB serial or, without one, the port path, then ":" + the
// node's index on that device); a fake camera's is the one it was given; a
// microphone's is its PipeWire node name.
#pragma once

#include <cstdint>
#include <string>

namespace sorven {

enum class CaptureMediaType { video, audio };

struct CaptureDevice {
    enum class Backend { v4l2, fake, pipewire };

    std::string uniqueID;
    std::string localizedName;
    std::string modelID;
    CaptureMediaType mediaType = CaptureMediaType::video;
    bool isConnected = true;
    Backend backend = Backend::v4l2;
    // Where to open it: the V4L2 node ("/dev/video0"); empty otherwise.
    std::string nodePath;
    // The PipeWire node of a microphone; 0 otherwise.
    std::uint32_t pipeWireNodeID = 0;
    // Part of the machine rather than plugged in (a microphone on the
    // built-in sound card).
    bool isBuiltIn = false;

    friend bool operator==(const CaptureDevice& a, const CaptureDevice& b) {
        return a.uniqueID == b.uniqueID && a.mediaType == b.mediaType;
    }
};

}  // namespace sorven
