// Movie sound played through PipeWire to the session's default output: the
// audio sink of the asset players the engine makes, once `install` ran.
//
// Each sink plays into a playback stream of its own in the movie's own rate
// and channel count (PipeWire converts to the output's), made for the first
// block that is not silent (a timeline keeps a muted player for every
// recording; those need no stream) and made again when the format changes.
// Blocks cross to the stream's real-time process callback through a
// TimedSampleRing, which plays each at its instant. A flush drops what was
// not heard yet and pauses the stream until the next block. Without
// PipeWire the sound is dropped, logged once, and tried again after the next
// flush. The streams use the real-time client configuration, as the audio
// path's output does: a late cycle is a gap in the sound.
//
// Threads: `enqueue` and `flush` from the player's worker, one call at a
// time (AudioSink.h); made and destroyed on any thread. All sinks share one
// PipeWire connection on its loop thread "co.sorven.PipeWireAudioSink".
#pragma once

#include <chrono>
#include <memory>

#include "kit/media/assets/AudioSink.h"

namespace sorven {

class PipeWireAudioSink final : public AudioSink {
public:
    // What the ring holds at most; a player decodes only some 200 ms ahead.
    static constexpr Duration bufferLength = std::chrono::seconds(1);
    static constexpr std::uint32_t maxChannels = 8;

    // Makes this the sink of every player given none (AudioSink::makeDefault).
    static void install();

    PipeWireAudioSink();
    ~PipeWireAudioSink() override;
    PipeWireAudioSink(const PipeWireAudioSink&) = delete;
    PipeWireAudioSink& operator=(const PipeWireAudioSink&) = delete;

    void enqueue(const SampleBuffer& block, Instant playAt) override;
    void flush() override;

private:
    class Connection;
    class Stream;

    std::unique_ptr<Stream> stream_;
    // Set when a stream could not be made; cleared by a flush.
    bool failed_ = false;
};

}  // namespace sorven
