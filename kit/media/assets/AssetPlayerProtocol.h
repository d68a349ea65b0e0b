// The player of one recording for the timeline: frames while a clip plays,
// the frame at a position while the user scrubs, the frame at a position
// while the user skims (never moving the playback position), the playback
// position, and an end event. `AssetPlayer` plays a movie file;
// `DummyAssetPlayer` stands in for a recording without a file.
//
// Streams:
//   - scrubbingSampleBufferPublisher: frames of playing and scrubbing;
//     skimmingSampleBufferPublisher: frames of skimming. A subscriber first
//     gets the absent value, then every frame published after it subscribed
//     (the players keep no frame, so an idle player pins no picture).
//   - itemTimePublisher: the position in seconds while playing; a subscriber
//     first gets the current value (absent at start), then every assignment.
//   - didEndPublisher: the end event, kept once it happened, so a later
//     subscriber gets it at once.
//
// Threads: the operations are called on the main loop; item times, play
// frames and end events arrive there (see each player for scrub frames).
#pragma once

#include <optional>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

// The empty value of an end event.
struct EndEvent {
    friend bool operator==(const EndEvent&, const EndEvent&) = default;
};

class AssetPlayerProtocol {
public:
    virtual ~AssetPlayerProtocol() = default;

    virtual AnyPublisher<std::optional<SampleBuffer>> scrubbingSampleBufferPublisher() const = 0;
    virtual AnyPublisher<std::optional<SampleBuffer>> skimmingSampleBufferPublisher() const = 0;
    virtual AnyPublisher<std::optional<double>> itemTimePublisher() const = 0;
    virtual AnyPublisher<std::optional<EndEvent>> didEndPublisher() const = 0;

    // Sound of playback.
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

    // Plays from the present position and stops by itself once the position
    // passes `until` (an end event).
    virtual void play(MediaTime until) = 0;
    virtual void pause() = 0;
    // Shows the frame at `time` (nothing: at the present position again).
    virtual void scrub(std::optional<MediaTime> time) = 0;
    // The same without touching playback.
    virtual void skim(std::optional<MediaTime> time) = 0;
};

}  // namespace sorven
