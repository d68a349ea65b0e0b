/*
 * Strips the escape bytes from the payload once, up front, then serves every read from that copy,
 * most significant bit first. Reads and skips share one bit position, and the Golomb codes are
 * built on bits(). A failure is never cleared, so a later good read cannot hide it.
 */
#include "kit/media/codecs/BitReader.h"

namespace sorven::codecs_detail {

BitReader::BitReader(std::span<const std::uint8_t> payload) {
    rbsp_.reserve(payload.size());
    int zeros = 0;
    for (std::uint8_t byte : payload) {
        // 00 00 03 escapes the next byte; the 03 is not data.
        if (zeros >= 2 && byte == 3) {
            // Without the reset, a data 03 right after the escape (00 00 03 03) would be dropped
            // too.
            zeros = 0;
            continue;
        }
        rbsp_.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

std::uint32_t BitReader::bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t byte = position_ / 8;
        if (byte >= rbsp_.size()) {
            ok_ = false;
            return 0;
        }
        const int bit = (rbsp_[byte] >> (7 - position_ % 8)) & 1;
        value = (value << 1) | static_cast<std::uint32_t>(bit);
        ++position_;
    }
    return value;
}

void BitReader::skip(std::size_t count) {
    position_ += count;
    if (position_ > rbsp_.size() * 8) ok_ = false;
}

std::uint32_t BitReader::unsignedGolomb() {
    int leadingZeros = 0;
    while (ok_ && bits(1) == 0) {
        if (++leadingZeros > 31) {
            ok_ = false;
            return 0;
        }
    }
    if (!ok_) return 0;
    // For the bits 00101, two zeros give 4 - 1 and the suffix 01 adds 1: the code is 4.
    const std::uint64_t value = (std::uint64_t{1} << leadingZeros) - 1 + bits(leadingZeros);
    if (value > 0xFFFFFFFFull) {
        ok_ = false;
        return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t BitReader::signedGolomb() {
    const std::uint32_t code = unsignedGolomb();
    // Odd codes are positive, even ones zero or negative: 3 gives 2, 4 gives -2.
    const auto magnitude = static_cast<std::int64_t>((std::uint64_t{code} + 1) / 2);
    return static_cast<std::int32_t>(code % 2 ? magnitude : -magnitude);
}

}  // namespace sorven::codecs_detail
