/*
 * Makes audio formats and buffers through factories that check sizes before memory is allocated,
 * since the private constructors allocate without checking. A PCM buffer is tracked in frames and
 * a compressed one in bytes. In both, the used length starts at 0 and must be set after filling,
 * because the read views end there while the writable views span the full capacity.
 */
#include "kit/media/AudioBuffer.h"

#include <cmath>

namespace sorven {

std::optional<AudioFormat> AudioFormat::make(const AudioStreamDescription& description) {
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(description.sampleRate) || description.sampleRate <= 0) return std::nullopt;
    if (description.channelsPerFrame == 0 || description.channelsPerFrame > 64) return std::nullopt;
    if (description.isLinearPCM()) {
        // Interleaved frames hold a sample of each channel, others just one. For 16-bit stereo
        // that means at least 4 bytes per frame interleaved, but 2 when not.
        const std::uint64_t samplesPerFrame = description.isInterleaved() ? description.channelsPerFrame : 1;
        if (description.bitsPerChannel == 0 ||
            std::uint64_t{description.bytesPerFrame} * 8 < samplesPerFrame * description.bitsPerChannel) {
            return std::nullopt;
        }
    }
    return AudioFormat(description);
}

PCMAudioBuffer::PCMAudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
    const std::size_t count = format.isInterleaved() ? 1 : format.channelCount();
    // For non-interleaved audio bytesPerFrame covers one channel, so each channel's buffer gets
    // the full frame capacity.
    buffers_.assign(count, std::vector<std::uint8_t>(std::size_t{frameCapacity} * bytesPerFrame(), 0));
}

std::optional<PCMAudioBuffer> PCMAudioBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    const auto& description = format.streamDescription();
    if (!description.isLinearPCM()) return std::nullopt;
    // 48000 frames of non-interleaved stereo at 4 bytes per frame count as 48000 * 4 * 2 = 384000
    // bytes.
    const std::uint64_t buffers = description.isInterleaved() ? 1 : description.channelsPerFrame;
    if (std::uint64_t{frameCapacity} * description.bytesPerFrame * buffers > maxBytes) return std::nullopt;
    return PCMAudioBuffer(format, frameCapacity);
}

bool PCMAudioBuffer::setFrameLength(std::uint32_t frameLength) {
    // buffer() builds its view from frameLength_ unchecked, so the length must never pass the
    // capacity.
    if (frameLength > frameCapacity_) return false;
    frameLength_ = frameLength;
    return true;
}

std::span<const std::uint8_t> PCMAudioBuffer::buffer(std::size_t index) const {
    if (index >= buffers_.size()) return {};
    return {buffers_[index].data(), std::size_t{frameLength_} * bytesPerFrame()};
}

std::span<std::uint8_t> PCMAudioBuffer::mutableBuffer(std::size_t index) {
    if (index >= buffers_.size()) return {};
    return buffers_[index];
}

CompressedAudioBuffer::CompressedAudioBuffer(const AudioFormat& format, std::uint32_t packetCapacity,
                                             std::size_t maximumPacketSize)
    : format_(format),
      packetCapacity_(packetCapacity),
      maximumPacketSize_(maximumPacketSize),
      bytes_(packetCapacity * maximumPacketSize, 0) {}

std::optional<CompressedAudioBuffer> CompressedAudioBuffer::make(const AudioFormat& format,
                                                                 std::uint32_t packetCapacity,
                                                                 std::size_t maximumPacketSize) {
    if (format.streamDescription().isLinearPCM()) return std::nullopt;
    // Checking the packet size first keeps the product from overflowing: at most 2^26 times a
    // 32-bit count fits in 64 bits.
    if (maximumPacketSize > maxBytes || std::uint64_t{packetCapacity} * maximumPacketSize > maxBytes) {
        return std::nullopt;
    }
    return CompressedAudioBuffer(format, packetCapacity, maximumPacketSize);
}

bool CompressedAudioBuffer::setByteLength(std::size_t length) {
    if (length > bytes_.size()) return false;
    byteLength_ = length;
    return true;
}

}  // namespace sorven
