// The one audio device (identifier 3): a loop-back whose output stream's
// samples come back on its input stream. It answers the device properties
// and runs the I/O cycle: start/stop counting, zero time stamps, and the
// write-mix and read-input transfers through its ring.
//
// Threads: properties and Start/StopIO from any host thread (I/O state is
// changed under `ioMutex_`). `zeroTimeStamp`, `willDoIOOperation` and
// `doIOOperation` run on the host's real-time I/O thread: they read the ring
// and the controls through atomics, allocate nothing, lock nothing and never
// wait. The host runs one I/O thread per device.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/platform/Mutex.h"
#include "plugins/audio/AudioObject.h"
#include "plugins/audio/HostTime.h"
#include "plugins/audio/ObjectRegistry.h"
#include "plugins/audio/RingBuffer.h"

namespace sorven::audio {

class Device final : public AudioObject {
public:
    struct Setup {
        const ObjectRegistry& objects;
        const HostTime& hostTime;
        double ticksPerFrame = 0;
        std::uint32_t channelCount = 1;
        // The icon's file URL; without one the 'icon' property is left out.
        std::optional<std::string> iconURL;
    };

    explicit Device(Setup setup);
    ~Device() override;

    std::uint32_t channelCount() const { return channelCount_; }
    double ticksPerFrame() const { return ticksPerFrame_; }

    // Start/stop counting; the first start anchors the clock and makes the
    // ring, the last stop releases it.
    std::int32_t startIO();
    std::int32_t stopIO();
    bool isRunning() const;

    // Real-time entries.
    void zeroTimeStamp(double* outSampleTime, std::uint64_t* outHostTime, std::uint64_t* outSeed);
    static void willDoIOOperation(std::uint32_t operation, bool* outWillDo, bool* outWillDoInPlace);
    std::int32_t doIOOperation(std::uint32_t streamID, std::uint32_t operation, std::uint32_t frameCount,
                               const SorvenAudioIOCycleInfo* cycleInfo, void* mainBuffer);

    // State of the cycle, for diagnostics and tests.
    std::uint64_t timestampCount() const { return timestampCount_.load(std::memory_order_relaxed); }
    std::uint64_t referenceTime() const { return referenceTime_.load(std::memory_order_relaxed); }
    double lastOutputSampleTime() const { return lastOutputSampleTime_.load(std::memory_order_relaxed); }
    // Whether the ring holds only zeros; nothing while there is no ring.
    std::optional<bool> ringIsClear() const;

private:
    plugin::PropertyTable makeProperties() override;

    void writeMix(std::uint32_t frameCount, const SorvenAudioIOCycleInfo& cycle, float* buffer);
    void readInput(std::uint32_t frameCount, const SorvenAudioIOCycleInfo& cycle, float* buffer);

    // Keeps the ring from being released while the I/O thread uses it.
    class RingAccess;
    void releaseRing();

    const ObjectRegistry& objects_;
    const HostTime& hostTime_;
    const double ticksPerFrame_;
    const std::uint32_t channelCount_;
    const std::optional<std::string> iconURL_;

    mutable Mutex ioMutex_;
    std::uint64_t ioCount_ SORVEN_GUARDED_BY(ioMutex_) = 0;  // guarded by ioMutex_
    std::atomic<RingBuffer*> ring_{nullptr};
    std::atomic<int> ringUsers_{0};

    std::atomic<std::uint64_t> timestampCount_{0};
    std::atomic<std::uint64_t> referenceTime_{0};
    std::atomic<double> lastOutputSampleTime_{0.0};
};

}  // namespace sorven::audio
