// An immutable, reference-counted run of bytes: message payloads, encoded
// access units and pixel bytes travel in it. Copies and slices share the
// storage, so a payload cut out of a received body is a view, not a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace sorven {

class PixelBuffer;

class ByteBuffer {
public:
    ByteBuffer() = default;
    // Takes the vector over without copying its bytes.
    explicit ByteBuffer(std::vector<std::uint8_t> bytes);

    static ByteBuffer copy(std::span<const std::uint8_t> bytes);
    static ByteBuffer copy(std::string_view bytes);
    // Refers to memory kept alive by `owner` for as long as any copy lives.
    static ByteBuffer wrap(const std::uint8_t* data, std::size_t size, std::shared_ptr<const void> owner);

    // A pixel buffer's bytes: every plane in plane order, each as rows times
    // bytes per row from the plane's base address (row padding included); a
    // non-planar buffer as bytes per row times height. A buffer whose pixels
    // are not addressable gives an empty result.
    static ByteBuffer from(const PixelBuffer& pixelBuffer);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    std::uint8_t operator[](std::size_t index) const { return data_[index]; }

    // Shares the storage; offsets past the end are clamped to an empty view.
    ByteBuffer slice(std::size_t offset, std::size_t length = static_cast<std::size_t>(-1)) const;

    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b);

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace sorven
