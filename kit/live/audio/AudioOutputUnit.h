// The output that plays the HAL buffer into the virtual microphone: a
// PipeWire playback stream, 32-bit float mono at 44.1 kHz, linked to the
// virtual device's sink. Its process callback pulls the buffer in quanta of
// at most `maxQuantum` frames, well under the buffer's 2,024 frames, and
// follows the real-time rule (kit/platform/RealtimeRing.h). It plays from
// creation until it is destroyed, or until its sink or PipeWire goes away:
// then it says so (`isConnected`) and the router makes a new one once the
// sink is back.
//
// Threads: made and destroyed on any thread; the stream lives on its own
// PipeWire loop "co.sorven.AudioServerRouter.output".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/live/audio/HALBuffer.h"

namespace sorven {

class AudioOutputUnit {
public:
    static constexpr std::uint32_t maxQuantum = 1024;

    virtual ~AudioOutputUnit() = default;

    // Frames played so far (silence included); any thread.
    virtual std::uint64_t framesPlayed() const = 0;
    // False once the stream lost its sink or its PipeWire; any thread.
    virtual bool isConnected() const = 0;

    // Plays `buffer` (which must outlive the unit) into the sink node named
    // `sinkName`; nothing, with the reason in `error`, when it cannot.
    static std::unique_ptr<AudioOutputUnit> pipeWire(const std::string& sinkName, HALBuffer& buffer,
                                                     std::string& error);
};

// How the router makes its output: the PipeWire one, or a stand-in.
using AudioOutputUnitFactory =
    std::function<std::unique_ptr<AudioOutputUnit>(const std::string& sinkName, HALBuffer& buffer, std::string& error)>;

}  // namespace sorven
