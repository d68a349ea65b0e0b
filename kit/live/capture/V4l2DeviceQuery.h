// What camera discovery learns about the machine's video nodes: from udev
// the node, what stays the same when it is plugged in again and its name;
// from the node itself (VIDIOC_QUERYCAP) its driver and card name. The seam
// between the machine and the camera list: the list is made from these
// records alone, so a test can hand over the records of a device this
// machine does not have.
//
// Threads: `nodes` may be called from any thread; `changes` delivers on the
// udev watcher's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

struct V4l2Node {
    std::string nodePath;  // "/dev/video0"
    // Orders the nodes as the kernel numbered them.
    std::uint64_t deviceNumber = 0;
    // The USB serial (or vendor, product and serial), else the port path.
    std::string stableKey;
    // The node's index on its device ("0" for the first).
    std::string index = "0";
    std::string name;   // udev's name of the node (sysfs)
    std::string model;  // udev's ID_MODEL
    std::string driver;
    std::string card;
    // Streams pictures in (a camera), as udev's probe or the node says.
    bool isCapture = false;
};

class V4l2DeviceQuery {
public:
    virtual ~V4l2DeviceQuery() = default;
    // Every video node, in node order.
    virtual std::vector<V4l2Node> nodes() = 0;
    // One value per node added or removed (or a burst of them).
    virtual AnyPublisher<int> changes() = 0;

    // This machine's nodes, found and watched through udev.
    static std::shared_ptr<V4l2DeviceQuery> system();
};

}  // namespace sorven
