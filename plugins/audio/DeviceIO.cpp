// The device's I/O cycle: zero time stamps and the two transfers. Everything
// here runs on the host's real-time I/O thread: atomics only, no allocation,
// no lock, no wait.
#include <cerrno>
#include <cstddef>

#include "plugins/audio/AudioConfiguration.h"
#include "plugins/audio/Device.h"
#include "plugins/audio/MuteControl.h"
#include "plugins/audio/SampleOps.h"
#include "plugins/audio/VolumeControl.h"

namespace sorven::audio {

// Marks the ring as in use for one transfer. The count goes up before the
// ring is picked up, so a stop that swaps the ring out afterwards waits for
// the count to fall before it frees the storage.
class Device::RingAccess {
public:
    explicit RingAccess(Device& device) : device_(device) {
        device_.ringUsers_.fetch_add(1, std::memory_order_seq_cst);
        ring_ = device_.ring_.load(std::memory_order_seq_cst);
    }
    ~RingAccess() { device_.ringUsers_.fetch_sub(1, std::memory_order_release); }
    RingAccess(const RingAccess&) = delete;
    RingAccess& operator=(const RingAccess&) = delete;

    RingBuffer* get() const { return ring_; }

private:
    Device& device_;
    RingBuffer* ring_ = nullptr;
};

void Device::zeroTimeStamp(double* outSampleTime, std::uint64_t* outHostTime, std::uint64_t* outSeed) {
    const std::uint64_t now = hostTime_.now();
    const double ticksPerPeriod = ticksPerFrame_ * static_cast<double>(kRingBufferSize);
    const std::uint64_t reference = referenceTime_.load(std::memory_order_relaxed);
    std::uint64_t count = timestampCount_.load(std::memory_order_relaxed);
    // At most one period per call: the host asks every cycle.
    const std::uint64_t next = count + 1;
    const auto nextStart = static_cast<std::uint64_t>(static_cast<double>(next) * ticksPerPeriod) + reference;
    if (now >= nextStart) {
        count = next;
        timestampCount_.store(count, std::memory_order_relaxed);
    }
    if (outSampleTime) *outSampleTime = static_cast<double>(count * kRingBufferSize);
    if (outHostTime) *outHostTime = reference + count * static_cast<std::uint64_t>(ticksPerPeriod);
    if (outSeed) *outSeed = 1;
}

void Device::willDoIOOperation(std::uint32_t operation, bool* outWillDo, bool* outWillDoInPlace) {
    if (outWillDo) *outWillDo = operation == SORVEN_AUDIO_IO_READ_INPUT || operation == SORVEN_AUDIO_IO_WRITE_MIX;
    if (outWillDoInPlace) *outWillDoInPlace = true;
}

std::int32_t Device::doIOOperation(std::uint32_t streamID, std::uint32_t operation, std::uint32_t frameCount,
                                   const SorvenAudioIOCycleInfo* cycleInfo, void* mainBuffer) {
    const auto* stream = objects_.find(streamID);
    if (!stream || stream->kind() != Kind::stream) return SORVEN_AUDIO_ERROR_BAD_STREAM;
    if (!mainBuffer) return SORVEN_AUDIO_ERROR_BAD_OBJECT;
    if (operation != SORVEN_AUDIO_IO_WRITE_MIX && operation != SORVEN_AUDIO_IO_READ_INPUT)
        return SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION;
    // Without the cycle's times there is nothing to place the samples by.
    if (!cycleInfo) return -EINVAL;
    auto* samples = static_cast<float*>(mainBuffer);
    if (operation == SORVEN_AUDIO_IO_WRITE_MIX)
        writeMix(frameCount, *cycleInfo, samples);
    else
        readInput(frameCount, *cycleInfo, samples);
    return 0;
}

void Device::writeMix(std::uint32_t frameCount, const SorvenAudioIOCycleInfo& cycle, float* buffer) {
    const auto* mute = objects_.findAs<MuteControl>(AudioObjectIdentifier::muteOutputMaster, Kind::muteControl);
    const auto* volume = objects_.findAs<VolumeControl>(AudioObjectIdentifier::volumeOutputMaster, Kind::volumeControl);
    if (!mute || !volume) return;
    RingAccess access(*this);
    RingBuffer* ring = access.get();
    if (mute->isMuted()) {
        if (ring && !ring->isClear()) ring->clear();
        return;
    }
    const std::size_t count = std::size_t{frameCount} * channelCount_;
    lastOutputSampleTime_.store(cycle.outputTime.sampleTime, std::memory_order_relaxed);
    scaleSamples(buffer, count, volume->volume());
    if (ring) ring->write(count, buffer, cycle.outputTime.sampleTime);
}

void Device::readInput(std::uint32_t frameCount, const SorvenAudioIOCycleInfo& cycle, float* buffer) {
    const auto* mute = objects_.findAs<MuteControl>(AudioObjectIdentifier::muteInputMaster, Kind::muteControl);
    const auto* volume = objects_.findAs<VolumeControl>(AudioObjectIdentifier::volumeInputMaster, Kind::volumeControl);
    if (!mute || !volume) return;
    RingAccess access(*this);
    RingBuffer* ring = access.get();
    const std::size_t count = std::size_t{frameCount} * channelCount_;
    const double behindWriter = lastOutputSampleTime_.load(std::memory_order_relaxed) - static_cast<double>(frameCount);
    // Only positions the writer passed at least one buffer earlier are read;
    // a reader that caught up (or a time that is not a number) gets silence.
    if (!mute->isMuted() && cycle.inputTime.sampleTime <= behindWriter) {
        if (ring) ring->read(count, buffer, cycle.inputTime.sampleTime);
        scaleSamples(buffer, count, volume->volume());
        return;
    }
    if (ring && !ring->isClear()) ring->clear();
    clearSamples(buffer, count);
}

}  // namespace sorven::audio
