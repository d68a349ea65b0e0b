// The device object camera clients see as a camera. Its values are fixed
// at creation except the stream's number and the two settable fields, which
// are plain atomics written and read on the host's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "plugins/camera/CameraObject.h"

namespace sorven::camera {

class Device final : public CameraObject {
public:
    static constexpr Kind objectKind = Kind::device;
    Device();
    Kind kind() const override { return objectKind; }

    std::uint32_t streamID() const { return streamID_.load(std::memory_order_acquire); }
    void setStreamID(std::uint32_t id) { streamID_.store(id, std::memory_order_release); }
    bool excludeNonDALAccess() const { return excludeNonDALAccess_.load(); }
    std::int32_t deviceMaster() const { return deviceMaster_.load(); }

    const std::string& name() const { return name_; }
    const std::string& deviceUID() const { return deviceUID_; }

private:
    plugin::PropertyTable buildProperties() const override;

    const std::string name_, manufacturer_, deviceUID_, modelUID_;
    std::atomic<std::uint32_t> streamID_{0};
    mutable std::atomic<bool> excludeNonDALAccess_{false};
    mutable std::atomic<std::int32_t> deviceMaster_{-1};
};

}  // namespace sorven::camera
