// A stream of the device (identifier 4 for the input, 8 for the output),
// carrying the device's one format: 44.1 kHz 32-bit float linear PCM with
// the driver's channel count. Its active flag is bookkeeping for the host;
// the I/O cycle runs the same either way.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugins/audio/AudioObject.h"

namespace sorven::audio {

class Stream final : public AudioObject {
public:
    Stream(AudioObjectIdentifier id, std::uint32_t channelCount);

    bool isInput() const { return id() == AudioObjectIdentifier::streamInput; }
    bool isActive() const { return active_.load(std::memory_order_relaxed); }
    void setActive(bool active) { active_.store(active, std::memory_order_relaxed); }

    static AudioStreamBasicDescription basicDescription(std::uint32_t channelCount);
    static AudioStreamRangedDescription rangedDescription(std::uint32_t channelCount);

private:
    plugin::PropertyTable makeProperties() override;

    const std::uint32_t channelCount_;
    std::atomic<bool> active_{false};
};

}  // namespace sorven::audio
