/*
 * Plays the audio server's part for the driver: it cuts a run into cycles, and for each one hands
 * over the played samples and then collects the recorded ones. Two sample times, kept from cycle
 * to cycle, tell the driver where to write and where to read. A failing driver call is remembered
 * but does not stop the cycle, so the timeline keeps advancing.
 */
#include "plugins/audio/host/AudioCycle.h"

#include <algorithm>

namespace sorven::audio {

// The table is kept by reference and must outlive this object. maxFrames must be at least 1,
// because run makes no progress with cycles of 0 frames.
AudioCycle::AudioCycle(const SorvenAudioDriverInterface& table, SorvenAudioDriverRef ref, std::uint32_t channelCount,
                       std::uint32_t maxFrames)
    : table_(table),
      ref_(ref),
      channelCount_(channelCount),
      maxFrames_(maxFrames),
      mix_(new float[std::size_t{maxFrames} * channelCount]()) {}

// With maxFrames 512, a run of 1000 frames becomes cycles of 512 and 488. The pointers move by
// samples, not frames: 1024 floats after the first cycle of two channels.
void AudioCycle::run(const float* played, float* recorded, std::uint32_t frames) {
    while (frames > 0) {
        const std::uint32_t now = std::min(frames, maxFrames_);
        runOne(played, recorded, now);
        played += std::size_t{now} * channelCount_;
        recorded += std::size_t{now} * channelCount_;
        frames -= now;
    }
}

void AudioCycle::runOne(const float* played, float* recorded, std::uint32_t frames) {
    // A later failure replaces an earlier one, and a success does not reset it.
    const auto check = [this](std::int32_t result) {
        if (result != 0) lastError_ = result;
    };
    double zeroSampleTime = 0;
    std::uint64_t zeroHostTime = 0, seed = 0;
    check(table_.GetZeroTimeStamp(ref_, kDeviceID, kClientID, &zeroSampleTime, &zeroHostTime, &seed));

    // The driver hands back only what lies a whole buffer behind the writer.
    if (cycles_ == 0 || readerSampleTime_ > writerSampleTime_ - frames) readerSampleTime_ = writerSampleTime_ - frames;

    // On a first cycle of 441 frames the writer is at 0 and the reader at -441. If the next has
    // 512, the writer is at 441 and the reader would be at 0, so it is moved back to 441 - 512 =
    // -71.
    SorvenAudioIOCycleInfo cycle{};
    cycle.cycleCounter = cycles_;
    cycle.nominalIOBufferFrameSize = frames;
    cycle.outputTime.sampleTime = writerSampleTime_;
    cycle.inputTime.sampleTime = readerSampleTime_;
    cycle.currentTime.sampleTime = writerSampleTime_;
    cycle.currentTime.hostTime = zeroHostTime;

    // The driver scales the mix in place, so it gets a copy of what was played.
    std::copy(played, played + std::size_t{frames} * channelCount_, mix_.get());
    check(table_.BeginIOOperation(ref_, kDeviceID, kClientID, SORVEN_AUDIO_IO_WRITE_MIX, frames, &cycle));
    check(table_.DoIOOperation(ref_, kDeviceID, kOutputStreamID, kClientID, SORVEN_AUDIO_IO_WRITE_MIX, frames, &cycle,
                               mix_.get(), nullptr));
    check(table_.EndIOOperation(ref_, kDeviceID, kClientID, SORVEN_AUDIO_IO_WRITE_MIX, frames, &cycle));

    check(table_.BeginIOOperation(ref_, kDeviceID, kClientID, SORVEN_AUDIO_IO_READ_INPUT, frames, &cycle));
    check(table_.DoIOOperation(ref_, kDeviceID, kInputStreamID, kClientID, SORVEN_AUDIO_IO_READ_INPUT, frames, &cycle,
                               recorded, nullptr));
    check(table_.EndIOOperation(ref_, kDeviceID, kClientID, SORVEN_AUDIO_IO_READ_INPUT, frames, &cycle));

    // Both times advance equally, which keeps the reader's distance until a longer cycle widens
    // it.
    writerSampleTime_ += frames;
    readerSampleTime_ += frames;
    ++cycles_;
}

}  // namespace sorven::audio
