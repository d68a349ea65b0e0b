/*
 * Passes the audio router's questions and sound straight to the broadcaster, keeping no copy of
 * the flag.
 */
#include "kit/wiring/BroadcasterAudio.h"

#include "kit/live/broadcast/Broadcaster.h"

namespace sorven {

bool BroadcasterAudio::isBroadcasting() const { return broadcaster_.isBroadcasting.get(); }

AnyPublisher<bool> BroadcasterAudio::isBroadcastingPublisher() const { return broadcaster_.isBroadcasting.publisher(); }

void BroadcasterAudio::appendAudio(const SampleBuffer& sampleBuffer) {
    // The stream is asked for again with each buffer.
    broadcaster_.rtmpStream().append(sampleBuffer, MediaType::audio);
}

}  // namespace sorven
