// The type-length frame that carries one message on a byte stream (TCP and
// Unix-domain links): a 4-byte kind and a 4-byte body length, both unsigned
// little-endian, then exactly that many body bytes. Frames follow one another
// with no padding, so a reader stays in step as long as it honours the length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sorven {

class TLVFramingProtocol {
public:
    static constexpr std::string_view label = "TLVFramingProtocol";
    static constexpr std::size_t headerSize = 8;
    // Kinds the catalogue knows (0 ... 17); any other number reads as kind 0.
    static constexpr std::uint32_t kindCount = 18;
    // The most a receiver buffers for one body. A peer that announces more is
    // dropped rather than being allowed to make us allocate up to 4 GiB.
    static constexpr std::uint32_t maximumBodyLength = 64u << 20;

    struct Header {
        std::uint32_t type = 0;
        std::uint32_t length = 0;
    };
    using HeaderBytes = std::array<std::uint8_t, headerSize>;

    static HeaderBytes makeHeader(std::uint32_t type, std::uint32_t length) {
        HeaderBytes bytes;
        storeLittleEndian(bytes.data(), type);
        storeLittleEndian(bytes.data() + 4, length);
        return bytes;
    }

    static Header parseHeader(const std::uint8_t* bytes) {
        return Header{loadLittleEndian(bytes), loadLittleEndian(bytes + 4)};
    }

    // The kind number a received type field stands for.
    static constexpr std::uint32_t kindNumber(std::uint32_t type) { return type < kindCount ? type : 0; }

private:
    static void storeLittleEndian(std::uint8_t* out, std::uint32_t value) {
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out[2] = static_cast<std::uint8_t>(value >> 16);
        out[3] = static_cast<std::uint8_t>(value >> 24);
    }
    static std::uint32_t loadLittleEndian(const std::uint8_t* in) {
        return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
               std::uint32_t{in[3]} << 24;
    }
};

}  // namespace sorven
