// Where the sound of a playing movie goes. The asset player hands each block
// of decoded sound to its sink ahead of time, with the host-clock instant at
// which the block's first sample is to be heard; the application's sink
// (PipeWire playback, with the audio path) schedules it, the tests' sink
// records it. A muted player still delivers its blocks, zeroed, so the sink's
// timing stays continuous.
//
// Blocks are 'lpcm' sample buffers: interleaved 32-bit float at the movie's
// own rate and channel count (MovieAudioTrack.h); a sink converts or resamples
// what its output needs.
//
// Threads: a player calls its sink from its playback worker only, one call at
// a time. A sink that feeds a real-time thread hands the blocks on through a
// lock-free ring; these calls are not real-time and may allocate.
#pragma once

#include <functional>
#include <memory>

#include "kit/media/SampleBuffer.h"
#include "kit/platform/Clock.h"

namespace sorven {

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // One block, to be heard from `playAt` on.
    virtual void enqueue(const SampleBuffer& block, Instant playAt) = 0;
    // Drops what was handed over and not heard yet: playback paused, moved
    // or ended early.
    virtual void flush() = 0;

    // The sink a player gets when it is given none: made by the factory the
    // application installs; without one, movies play silently (nullptr).
    using Factory = std::function<std::shared_ptr<AudioSink>()>;
    static void setDefaultFactory(Factory factory);
    static std::shared_ptr<AudioSink> makeDefault();
};

}  // namespace sorven
