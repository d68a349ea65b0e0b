// What the audio router needs of the recording manager and of the RTMP
// broadcaster, and no more: whether a recording runs, and whether a
// broadcast runs with a way to append sound to it. The application adapts
// the real components to these; tests and tools use stand-ins.
//
// Threads: the publishers deliver on whatever thread the other side changes
// its state on; `appendAudio` is called from the microphone sessions'
// queues, possibly two at once.
#pragma once

#include <optional>

#include "kit/core/RecordingStatus.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class RecordingStatusSource {
public:
    virtual ~RecordingStatusSource() = default;
    // Nothing before the first recording.
    virtual std::optional<RecordingStatus> recordingStatus() const = 0;
    // The current status first, then each new one (before it is stored).
    virtual AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const = 0;
};

class AudioBroadcastTarget {
public:
    virtual ~AudioBroadcastTarget() = default;
    virtual bool isBroadcasting() const = 0;
    // The current value first, then every assignment (equal or not).
    virtual AnyPublisher<bool> isBroadcastingPublisher() const = 0;
    // Appends one audio sample buffer to the live stream, keeping its times.
    virtual void appendAudio(const SampleBuffer& sampleBuffer) = 0;
};

}  // namespace sorven
