// A block of GPU memory made by a Device, for data shaders read or write in
// bulk (inline values go through the encoders' set-bytes calls instead).
// Like a texture, its GL object lives on the GPU thread and is deleted there;
// `write` and `read` wait for the GPU thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorven::gpu {

class Device;

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t length() const { return length_; }
    const std::string& label() const { return label_; }
    const std::shared_ptr<Device>& device() const { return device_; }

    // False when the range does not lie inside the buffer.
    bool write(std::size_t offset, const void* bytes, std::size_t count);
    // The whole buffer as the GPU has finished it.
    std::vector<std::uint8_t> read() const;

    unsigned glName() const { return name_; }

private:
    friend class Device;
    Buffer(std::shared_ptr<Device> device, std::size_t length, std::string label, unsigned name)
        : device_(std::move(device)), name_(name), length_(length), label_(std::move(label)) {}

    std::shared_ptr<Device> device_;
    const unsigned name_;
    const std::size_t length_;
    const std::string label_;
};

}  // namespace sorven::gpu
