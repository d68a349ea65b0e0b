// Hands out command buffers of one device. Buffers committed through a queue
// run on the GPU in commit order and complete in that order. Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "kit/media/gpu/CommandBuffer.h"

namespace sorven::gpu {

class Device;

class CommandQueue {
public:
    CommandQueue(std::shared_ptr<Device> device, std::string label)
        : device_(std::move(device)), label_(std::move(label)) {}

    const std::string& label() const { return label_; }
    const std::shared_ptr<Device>& device() const { return device_; }
    std::shared_ptr<CommandBuffer> makeCommandBuffer();

private:
    std::shared_ptr<Device> device_;
    const std::string label_;
};

}  // namespace sorven::gpu
