// One I/O cycle of the driver, as an audio server runs it on its real-time
// thread: the zero time stamp, then Begin/Do/End of the write mix with what
// was played, then Begin/Do/End of the read input into what is recorded.
// The writer's sample time advances by each cycle's frames. The reader runs
// at least one buffer behind it, so it reads what earlier cycles wrote, and
// its time advances by the same frames, so what it reads is contiguous
// even when cycles differ in length (a resampled stream alternates between
// two lengths). Only a cycle longer than all before moves it further back,
// repeating that difference once.
//
// `run` is real-time safe: its buffers are made by the constructor, and it
// only calls the driver's I/O entries. One thread runs the cycle.
#pragma once

#include <cstdint>
#include <memory>

#include "plugins/audio/host/LoadedAudioDriver.h"

namespace sorven::audio {

class AudioCycle {
public:
    static constexpr std::uint32_t kDeviceID = 3;
    static constexpr std::uint32_t kInputStreamID = 4;
    static constexpr std::uint32_t kOutputStreamID = 8;
    static constexpr std::uint32_t kClientID = 1;

    AudioCycle(const SorvenAudioDriverInterface& table, SorvenAudioDriverRef ref, std::uint32_t channelCount,
               std::uint32_t maxFrames);
    AudioCycle(const LoadedAudioDriver& driver, std::uint32_t channelCount, std::uint32_t maxFrames)
        : AudioCycle(driver.table(), driver.ref(), channelCount, maxFrames) {}

    // `played` and `recorded` hold `frames` frames; longer runs are cut into
    // cycles of at most `maxFrames`.
    void run(const float* played, float* recorded, std::uint32_t frames);

    double writerSampleTime() const { return writerSampleTime_; }
    double readerSampleTime() const { return readerSampleTime_; }
    std::uint64_t cycles() const { return cycles_; }
    // The driver's answer to the last call that failed, 0 when none did.
    std::int32_t lastError() const { return lastError_; }

private:
    void runOne(const float* played, float* recorded, std::uint32_t frames);

    const SorvenAudioDriverInterface& table_;
    SorvenAudioDriverRef ref_;
    const std::uint32_t channelCount_;
    const std::uint32_t maxFrames_;
    std::unique_ptr<float[]> mix_;
    double writerSampleTime_ = 0;
    double readerSampleTime_ = 0;
    std::uint64_t cycles_ = 0;
    std::int32_t lastError_ = 0;
};

}  // namespace sorven::audio
