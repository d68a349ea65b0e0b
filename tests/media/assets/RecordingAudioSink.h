// An audio sink that records what a player hands it: each block's samples
// (interleaved float), rate, channel count, item time and host time to play
// at, and how often it was flushed. For tests of anything that plays movie
// sound.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "kit/media/assets/AudioSink.h"

namespace sorven::test {

class RecordingAudioSink final : public AudioSink {
public:
    struct Block {
        std::vector<float> samples;
        double sampleRate = 0;
        std::uint32_t channels = 0;
        MediaTime presentationTime;
        Instant playAt;
    };

    void enqueue(const SampleBuffer& block, Instant playAt) override {
        Block recorded;
        const auto bytes = block.dataBuffer()->contiguousData();
        recorded.samples.resize(bytes.size() / sizeof(float));
        std::memcpy(recorded.samples.data(), bytes.data(), recorded.samples.size() * sizeof(float));
        const auto* description = block.formatDescription()->audioStreamDescription();
        recorded.sampleRate = description->sampleRate;
        recorded.channels = description->channelsPerFrame;
        recorded.presentationTime = block.presentationTimeStamp();
        recorded.playAt = playAt;
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(recorded));
    }
    void flush() override {
        std::lock_guard lock(mutex_);
        ++flushes_;
    }

    std::vector<Block> blocks() const {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    int flushes() const {
        std::lock_guard lock(mutex_);
        return flushes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    int flushes_ = 0;
};

}  // namespace sorven::test
