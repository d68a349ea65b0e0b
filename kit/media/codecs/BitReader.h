// Reads the bits of a NAL unit's payload (emulation-prevention bytes
// removed) as the parameter-set parsers need: fixed-width fields and
// Exp-Golomb codes. Reading past the end yields zeros and marks the reader
// failed, so a parser checks `ok()` once at the end instead of after every
// field. Internal to the codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sorven::codecs_detail {

class BitReader {
public:
    // `payload` is the unit after its header bytes, still escaped.
    explicit BitReader(std::span<const std::uint8_t> payload);

    std::uint32_t bits(int count);  // count <= 32
    bool flag() { return bits(1) != 0; }
    void skip(std::size_t count);
    // ue(v); codes longer than 32 bits fail.
    std::uint32_t unsignedGolomb();
    std::int32_t signedGolomb();

    bool ok() const { return ok_; }

private:
    std::vector<std::uint8_t> rbsp_;
    std::size_t position_ = 0;  // in bits
    bool ok_ = true;
};

}  // namespace sorven::codecs_detail
