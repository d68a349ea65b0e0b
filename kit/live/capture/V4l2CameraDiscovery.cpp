#include <libudev.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "kit/core/Log.h"
#include "kit/live/capture/CameraDiscovery.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/live/capture/V4l2CameraStream.h"
#include "kit/platform/EventFd.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

std::string text(const char* value) { return value ? value : ""; }

// What stays the same when the same camera is plugged in again: its USB
// serial (or vendor, product and serial), else the port it hangs on.
std::string stableKey(udev_device* device) {
    if (auto serial = text(udev_device_get_property_value(device, "ID_SERIAL")); !serial.empty()) return serial;
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        auto vendor = text(udev_device_get_sysattr_value(usb, "idVendor"));
        auto product = text(udev_device_get_sysattr_value(usb, "idProduct"));
        auto serial = text(udev_device_get_sysattr_value(usb, "serial"));
        if (!serial.empty()) return vendor + "_" + product + "_" + serial;
        return vendor + "_" + product + "@" + text(udev_device_get_sysname(usb));
    }
    if (auto path = text(udev_device_get_property_value(device, "ID_PATH")); !path.empty()) return path;
    udev_device* parent = udev_device_get_parent(device);
    return parent ? text(udev_device_get_devpath(parent)) : text(udev_device_get_sysname(device));
}

bool isCaptureNode(udev_device* device, const std::string& node) {
    // udev's own probe, when it ran; otherwise ask the node.
    if (const char* capabilities = udev_device_get_property_value(device, "ID_V4L_CAPABILITIES"))
        return std::strstr(capabilities, ":capture:") != nullptr;
    return V4l2CameraStream::isStreamingCapture(node);
}

class V4l2CameraDiscovery final : public CameraDiscovery {
public:
    V4l2CameraDiscovery() : udev_(udev_new()) {
        fakeChanges_ = FakeCameras::shared().changes().sink([this](const std::string&) { changes_.send(1); });
        if (!udev_) {
            Log::error("Cannot reach udev; no camera will be listed", true);
            return;
        }
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) == 0 &&
            udev_monitor_enable_receiving(monitor_) == 0) {
            watcher_ = std::thread([this] { watch(); });
        } else {
            Log::warning("Cannot watch cameras being plugged in (udev monitor unavailable)", true);
        }
    }

    ~V4l2CameraDiscovery() override {
        fakeChanges_.cancel();
        if (watcher_.joinable()) {
            stop_.signal();
            watcher_.join();
        }
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    std::vector<CaptureDevice> devices() override {
        std::vector<std::pair<dev_t, CaptureDevice>> found;
        if (udev_) {
            udev_enumerate* enumerate = udev_enumerate_new(udev_);
            udev_enumerate_add_match_subsystem(enumerate, "video4linux");
            udev_enumerate_scan_devices(enumerate);
            udev_list_entry* entry;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
                udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
                if (!device) continue;
                if (auto camera = cameraOf(device)) found.emplace_back(udev_device_get_devnum(device), *camera);
                udev_device_unref(device);
            }
            udev_enumerate_unref(enumerate);
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<CaptureDevice> devices;
        for (auto& [number, camera] : found) devices.push_back(std::move(camera));
        for (auto& fake : FakeCameras::shared().devices()) devices.push_back(std::move(fake));
        return devices;
    }

    AnyPublisher<int> changes() override { return changes_.eraseToAnyPublisher(); }

private:
    static std::optional<CaptureDevice> cameraOf(udev_device* device) {
        const auto node = text(udev_device_get_devnode(device));
        if (node.empty() || !isCaptureNode(device, node)) return std::nullopt;
        CaptureDevice camera;
        auto index = text(udev_device_get_sysattr_value(device, "index"));
        camera.uniqueID = "v4l2:" + stableKey(device) + ":" + (index.empty() ? "0" : index);
        camera.localizedName = text(udev_device_get_sysattr_value(device, "name"));
        if (camera.localizedName.empty()) camera.localizedName = text(udev_device_get_sysname(device));
        camera.modelID = text(udev_device_get_property_value(device, "ID_MODEL"));
        camera.backend = CaptureDevice::Backend::v4l2;
        camera.nodePath = node;
        return camera;
    }

    void watch() {
        const int fd = udev_monitor_get_fd(monitor_);
        while (true) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) == -1) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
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
    Cancellable fakeChanges_;
    std::thread watcher_;
};

}  // namespace

std::shared_ptr<CameraDiscovery> CameraDiscovery::system() { return std::make_shared<V4l2CameraDiscovery>(); }

}  // namespace sorven
