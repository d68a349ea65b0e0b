// Audio in memory outside sample buffers: the format of a stream
// (`AudioFormat`), a buffer of linear PCM frames (`PCMAudioBuffer`, one
// buffer for interleaved audio or one per channel) and a buffer of
// compressed packets (`CompressedAudioBuffer`). `AudioBuffer` is either.
// Values that own their memory (copies copy it); one writer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kit/media/AudioStreamDescription.h"

namespace sorven {

class AudioFormat {
public:
    // Nothing when the description cannot describe audio: a sample rate
    // that is not a positive number, no channels or more than 64, or linear
    // PCM whose frame size cannot hold its samples.
    static std::optional<AudioFormat> make(const AudioStreamDescription& description);

    const AudioStreamDescription& streamDescription() const { return description_; }
    double sampleRate() const { return description_.sampleRate; }
    std::uint32_t channelCount() const { return description_.channelsPerFrame; }
    bool isInterleaved() const { return description_.isInterleaved(); }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

private:
    explicit AudioFormat(const AudioStreamDescription& description) : description_(description) {}
    AudioStreamDescription description_;
};

class PCMAudioBuffer {
public:
    // Largest buffer made: 64 MiB of samples in all, far beyond any block
    // of live or recorded audio.
    static constexpr std::size_t maxBytes = 64u << 20;

    // Zeroed frames, frame length 0. Nothing for a format that is not linear
    // PCM or a capacity beyond `maxBytes`.
    static std::optional<PCMAudioBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // False (unchanged) beyond the capacity.
    bool setFrameLength(std::uint32_t frameLength);

    // One buffer for interleaved audio, one per channel otherwise.
    std::size_t bufferCount() const { return buffers_.size(); }
    // The frames up to the frame length.
    std::span<const std::uint8_t> buffer(std::size_t index) const;
    // The whole capacity, for filling.
    std::span<std::uint8_t> mutableBuffer(std::size_t index);

private:
    PCMAudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity);
    std::size_t bytesPerFrame() const { return format_.streamDescription().bytesPerFrame; }

    AudioFormat format_;
    std::uint32_t frameCapacity_ = 0;
    std::uint32_t frameLength_ = 0;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

class CompressedAudioBuffer {
public:
    static constexpr std::size_t maxBytes = 64u << 20;

    // Room for `packetCapacity` packets of at most `maximumPacketSize`
    // bytes, in one buffer. Nothing for linear PCM or beyond `maxBytes`.
    static std::optional<CompressedAudioBuffer> make(const AudioFormat& format, std::uint32_t packetCapacity,
                                                     std::size_t maximumPacketSize);

    const AudioFormat& format() const { return format_; }
    std::uint32_t packetCapacity() const { return packetCapacity_; }
    std::size_t maximumPacketSize() const { return maximumPacketSize_; }
    std::uint32_t packetCount() const { return packetCount_; }
    void setPacketCount(std::uint32_t count) { packetCount_ = count; }
    std::size_t byteLength() const { return byteLength_; }
    // False (unchanged) beyond the capacity.
    bool setByteLength(std::size_t length);

    std::size_t bufferCount() const { return 1; }
    std::span<const std::uint8_t> data() const { return {bytes_.data(), byteLength_}; }
    std::span<std::uint8_t> mutableData() { return bytes_; }

private:
    CompressedAudioBuffer(const AudioFormat& format, std::uint32_t packetCapacity, std::size_t maximumPacketSize);

    AudioFormat format_;
    std::uint32_t packetCapacity_ = 0;
    std::size_t maximumPacketSize_ = 0;
    std::uint32_t packetCount_ = 0;
    std::size_t byteLength_ = 0;
    std::vector<std::uint8_t> bytes_;
};

using AudioBuffer = std::variant<PCMAudioBuffer, CompressedAudioBuffer>;

}  // namespace sorven
