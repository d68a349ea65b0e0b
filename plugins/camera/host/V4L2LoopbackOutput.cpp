/*
 * Finds the video devices in a directory, picks a loopback device by driver and card name, and
 * feeds it raw NV12 pictures through plain write calls. The steps run in order: list, choose,
 * open, write. An output object is handed out only after the driver has confirmed pixel format and
 * size, so write does no format check of its own.
 */
#include "plugins/camera/host/V4L2LoopbackOutput.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/core/VirtualCameraDevice.h"
#include "plugins/camera/host/NV12Frame.h"

namespace sorven::camera {

namespace {

// The capability texts are fixed-size fields, not always terminated.
template <std::size_t N>
std::string field(const std::uint8_t (&bytes)[N]) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    // A text that fills its field has no terminator, so the length is capped at N; a full 16-byte
    // field gives 16 characters.
    return std::string(text, ::strnlen(text, N));
}

// "video0" and "video12" pass; "video" alone fails the size test and "video1a" the digit test.
bool isVideoDeviceName(const std::string& name) {
    constexpr std::string_view stem = "video";
    return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
           std::all_of(name.begin() + stem.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Repeats a call that a signal interrupted; on any other failure errno is left for the caller to
// read.
int ioctlRetrying(int fd, unsigned long request, void* argument) {
    int result;
    do result = ::ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

std::vector<VideoDeviceInfo> listVideoDevices(const std::filesystem::path& directory) {
    std::vector<VideoDeviceInfo> devices;
    std::error_code error;
    // With the error_code overload, a directory that cannot be opened gives an empty list instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (!isVideoDeviceName(entry.path().filename().string())) continue;
        // Only character devices are asked: never block on or read a file.
        if (!entry.is_character_file(error)) continue;
        FileDescriptor fd(::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!fd) continue;
        v4l2_capability capability{};
        if (ioctlRetrying(fd.get(), VIDIOC_QUERYCAP, &capability) != 0) continue;
        // `capabilities` describes the whole physical device, which may have several nodes.
        // `device_caps` describes just the opened node, but is valid only when the flag says so.
        const auto caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        devices.push_back(
            {entry.path(), field(capability.driver), field(capability.card), (caps & V4L2_CAP_VIDEO_OUTPUT) != 0});
    }
    // Directory order is unspecified, so sorting keeps the choice of the first match stable. Paths
    // compare as text: video10 comes before video2.
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return devices;
}

std::optional<std::filesystem::path> chooseLoopbackDevice(const std::vector<VideoDeviceInfo>& devices,
                                                          std::string_view prefix) {
    for (const auto& device : devices)
        if (device.takesVideo && VirtualCameraDevice::isVirtualCameraLoopback(device.driver, device.card, prefix))
            return device.path;
    return std::nullopt;
}

std::unique_ptr<V4L2LoopbackOutput> V4L2LoopbackOutput::open(const std::filesystem::path& device, std::string& error) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = device.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<V4L2LoopbackOutput> output(new V4L2LoopbackOutput(device, fd));
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = NV12Frame::width;
    format.fmt.pix.height = NV12Frame::height;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = NV12Frame::width;
    format.fmt.pix.sizeimage = static_cast<std::uint32_t>(NV12Frame::bytes);
    format.fmt.pix.colorspace = V4L2_COLORSPACE_REC709;
    if (ioctlRetrying(fd, VIDIOC_S_FMT, &format) != 0) {
        error = device.string() + ": cannot set NV12 1920x1080: " + std::strerror(errno);
        return nullptr;
    }
    // VIDIOC_S_FMT can succeed and still change the request to something the driver supports. If
    // it answers 1280x720, the call returns 0 and only this comparison catches it.
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_NV12 || format.fmt.pix.width != NV12Frame::width ||
        format.fmt.pix.height != NV12Frame::height) {
        error = device.string() + ": the device refused NV12 1920x1080";
        return nullptr;
    }
    return output;
}

// `picture` must hold NV12Frame::bytes readable bytes. The descriptor is non-blocking, so a full
// device fails at once; that and a short write both return false, and the remainder is not sent
// later.
bool V4L2LoopbackOutput::write(const std::uint8_t* picture) {
    ssize_t written;
    do written = ::write(fd_.get(), picture, NV12Frame::bytes);
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(NV12Frame::bytes);
}

}  // namespace sorven::camera
