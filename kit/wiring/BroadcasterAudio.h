// The audio router's view of the RTMP broadcaster: whether it broadcasts,
// and its stream to append the microphone's sound to. The broadcaster must
// outlive it (the engine stops the audio router before the broadcaster).
// Any thread.
#pragma once

#include "kit/live/audio/AudioRouterLinks.h"

namespace sorven {

class Broadcaster;

class BroadcasterAudio final : public AudioBroadcastTarget {
public:
    explicit BroadcasterAudio(Broadcaster& broadcaster) : broadcaster_(broadcaster) {}

    bool isBroadcasting() const override;
    AnyPublisher<bool> isBroadcastingPublisher() const override;
    // Dropped by the stream while it is not published.
    void appendAudio(const SampleBuffer& sampleBuffer) override;

private:
    Broadcaster& broadcaster_;
};

}  // namespace sorven
