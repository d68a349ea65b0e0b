/*
 * Finds the machine's video4linux nodes through udev and signals when they change. Each call to
 * nodes() enumerates them afresh, joins udev's properties and sysfs attributes with the node's own
 * VIDIOC_QUERYCAP answer, and sorts the records by device number. Separately, a watcher thread
 * sleeps on a udev monitor and sends a bare 1 per event, so a subscriber has to call nodes() again
 * to learn what changed. The destructor joins that thread before it gives up the udev handles.
 */
#include "kit/live/capture/V4l2DeviceQuery.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "kit/core/Log.h"
#include "kit/platform/EventFd.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

// libudev returns null for a missing property, and a std::string must not be built from null;
// missing and empty values therefore look the same to the callers.
std::string text(const char* value) { return value ? value : ""; }

// The capability texts are fixed-size fields, not always terminated.
template <std::size_t N>
std::string field(const std::uint8_t (&bytes)[N]) {
    const auto* chars = reinterpret_cast<const char*>(bytes);
    // A text that fills its field to the last byte yields N characters, where a plain strlen would
    // read on past the field.
    return std::string(chars, ::strnlen(chars, N));
}

// What stays the same when the same camera is plugged in again: its USB
// serial (or vendor, product and serial), else the port it hangs on.
std::string stableKey(udev_device* device) {
    if (auto serial = text(udev_device_get_property_value(device, "ID_SERIAL")); !serial.empty()) return serial;
    // The parent belongs to the child device and is not unreferenced here.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        auto vendor = text(udev_device_get_sysattr_value(usb, "idVendor"));
        auto product = text(udev_device_get_sysattr_value(usb, "idProduct"));
        auto serial = text(udev_device_get_sysattr_value(usb, "serial"));
        if (!serial.empty()) return vendor + "_" + product + "_" + serial;
        // Without a serial the port tells cameras apart: vendor 1234, product abcd on port 1-2
        // gives "1234_abcd@1-2", so the key changes when the camera moves to another port.
        return vendor + "_" + product + "@" + text(udev_device_get_sysname(usb));
    }
    if (auto path = text(udev_device_get_property_value(device, "ID_PATH")); !path.empty()) return path;
    udev_device* parent = udev_device_get_parent(device);
    return parent ? text(udev_device_get_devpath(parent)) : text(udev_device_get_sysname(device));
}

// Driver, card and whether the node streams pictures in; false when the
// node cannot be opened or asked.
bool askNode(V4l2Node& node, bool& streamsIn) {
    FileDescriptor fd(::open(node.nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    v4l2_capability capability{};
    int result;
    do result = ::ioctl(fd.get(), VIDIOC_QUERYCAP, &capability);
    while (result == -1 && errno == EINTR);
    if (result == -1) return false;
    // `capabilities` covers the whole physical device, `device_caps` just this node. A camera's
    // metadata node would otherwise pass as a capture node because its sibling captures.
    const auto caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    node.driver = field(capability.driver);
    node.card = field(capability.card);
    streamsIn = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    return true;
}

class UdevV4l2DeviceQuery final : public V4l2DeviceQuery {
public:
    UdevV4l2DeviceQuery() : udev_(udev_new()) {
        if (!udev_) {
            Log::error("Cannot reach udev; no camera will be listed", true);
            return;
        }
        // The "udev" source reports events after udev's rules have run, so properties such as
        // ID_SERIAL are already in place. The filter has to be set before receiving is enabled. If
        // a step fails, no thread starts, but nodes() still works.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) == 0 &&
            udev_monitor_enable_receiving(monitor_) == 0) {
            watcher_ = std::thread([this] { watch(); });
        } else {
            Log::warning("Cannot watch cameras being plugged in (udev monitor unavailable)", true);
        }
    }

    ~UdevV4l2DeviceQuery() override {
        // The watcher reads `monitor_`, so it has to be joined before the monitor is released. It
        // is not joinable when watching could not be set up.
        if (watcher_.joinable()) {
            stop_.signal();
            watcher_.join();
        }
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    std::vector<V4l2Node> nodes() override {
        std::vector<V4l2Node> found;
        if (!udev_) return found;
        udev_enumerate* enumerate = udev_enumerate_new(udev_);
        udev_enumerate_add_match_subsystem(enumerate, "video4linux");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
            // A device may be unplugged between the scan and this lookup.
            if (!device) continue;
            // The record holds copies of udev's strings, which end with the device's reference
            // below.
            if (auto node = nodeOf(device)) found.push_back(std::move(*node));
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
        // The enumeration follows sysfs paths, where text order can put video10 ahead of video2.
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.deviceNumber < b.deviceNumber; });
        return found;
    }

    AnyPublisher<int> changes() override { return changes_.eraseToAnyPublisher(); }

private:
    static std::optional<V4l2Node> nodeOf(udev_device* device) {
        V4l2Node node;
        node.nodePath = text(udev_device_get_devnode(device));
        if (node.nodePath.empty()) return std::nullopt;
        node.deviceNumber = udev_device_get_devnum(device);
        node.stableKey = stableKey(device);
        if (auto index = text(udev_device_get_sysattr_value(device, "index")); !index.empty()) node.index = index;
        node.name = text(udev_device_get_sysattr_value(device, "name"));
        if (node.name.empty()) node.name = text(udev_device_get_sysname(device));
        node.model = text(udev_device_get_property_value(device, "ID_MODEL"));
        bool streamsIn = false;
        // Asked even when udev has its own probe result, because this call also fills in driver
        // and card. A node that cannot be opened still gets a record, with those two empty.
        const bool answered = askNode(node, streamsIn);
        // udev's own probe, when it ran; otherwise what the node said.
        if (const char* capabilities = udev_device_get_property_value(device, "ID_V4L_CAPABILITIES"))
            node.isCapture = std::strstr(capabilities, ":capture:") != nullptr;
        else
            node.isCapture = answered && streamsIn;
        return node;
    }

    void watch() {
        const int fd = udev_monitor_get_fd(monitor_);
        while (true) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) == -1) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at first, so a stop wins over device events still waiting.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            // One event is taken per round; poll returns at once while more are waiting. The
            // device's details are not used, and its reference is released before subscribers run
            // on this thread.
            if (udev_device* device = udev_monitor_receive_device(monitor_)) {
                udev_device_unref(device);
                changes_.send(1);
            }
        }
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    EventFd stop_;
    PassthroughSubject<int> changes_;
    std::thread watcher_;
};

}  // namespace

std::shared_ptr<V4l2DeviceQuery> V4l2DeviceQuery::system() { return std::make_shared<UdevV4l2DeviceQuery>(); }

}  // namespace sorven
