// The camera for programs that read Video4Linux devices rather than
// PipeWire: a v4l2loopback device whose card name carries the camera's
// prefix (made by the user with `card_label=`), fed with the same NV12
// 1920x1080 pictures the PipeWire node passes on. Only such a device is ever
// written to: loopback devices of other programs, and real cameras, are left
// alone. A write that would block drops the picture.
//
// Threads: owned by the host's PipeWire loop thread; `listVideoDevices`
// and `chooseLoopbackDevice` are pure apart from the device queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform/FileDescriptor.h"

namespace sorven::camera {

// What a video device says about itself (VIDIOC_QUERYCAP).
struct VideoDeviceInfo {
    std::filesystem::path path;
    std::string driver;
    std::string card;
    bool takesVideo = false;  // a video output: pictures can be written to it
};

// The video devices under `directory` ("video" followed by digits) that
// answer the capability query; others are skipped.
std::vector<VideoDeviceInfo> listVideoDevices(const std::filesystem::path& directory = "/dev");

// The first loopback device among `devices` that takes video and whose card
// name contains `prefix`; nothing when there is none or the prefix is empty.
std::optional<std::filesystem::path> chooseLoopbackDevice(const std::vector<VideoDeviceInfo>& devices,
                                                          std::string_view prefix);

class V4L2LoopbackOutput {
public:
    // Opens `device` and sets its format to NV12 1920x1080; nothing with
    // the reason in `error`.
    static std::unique_ptr<V4L2LoopbackOutput> open(const std::filesystem::path& device, std::string& error);

    // Writes one NV12Frame::bytes picture; false when it was dropped.
    bool write(const std::uint8_t* picture);
    const std::filesystem::path& path() const { return path_; }

private:
    V4L2LoopbackOutput(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    FileDescriptor fd_;
};

}  // namespace sorven::camera
